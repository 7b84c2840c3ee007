#pragma once
// The program's command dispatcher: the eleven commands the web interface invokes by name, each
// with a JSON object of arguments and one reply.
//
//   command            arguments (read in this order)        runs     reply
//   check_key          pkey: text                            inline   KeyCheckResult
//   memory_check       -                                     inline   true or false
//   generate_keys      -                                     inline   GeneratedKeys
//   start              private: text, public: text           task     null once the node ended
//   exit               -                                     task     none: the process ends, 0
//   get_relays         -                                     task     null after `relays`, or error
//   sum_quorles        wallet: text                          task     the balance text, or error
//   latest_blocks      page: unsigned integer                task     list of Block
//   send_transaction   privateKey, publicKey, to, value      task     TransactionResult as a text
//   mongodb_download   -                                     task     the installer's answer
//   check_for_updates  -                                     task     the updater's answer
//
// Names match exactly (case and every character); any other name is not taken, and the caller
// answers "Command NAME not found". Inline commands reply before invoke returns, on the calling
// thread. Every other command is spawned as a task on the runtime: it reads its arguments (the
// first refusal is the reply, see command_args.hpp, and the body does not run), awaits its body,
// and replies; invoke returns at once and keeps nothing of it.
//
// No argument is ever logged or emitted: the seed phrase travels in `start`, `check_key` and
// `send_transaction`, and goes only to the key library and the node's signing operations.

#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/app/command_operations.hpp"
#include "src/app/command_reply.hpp"
#include "src/app/submitted_transactions.hpp"
#include "src/base/event_sink.hpp"

namespace app {

// Answers one invocation; called at most once, from any thread.
using Respond = std::function<void(CommandReply)>;

inline constexpr std::array<std::string_view, 11> kCommandNames = {"check_key",
                                                                   "memory_check",
                                                                   "generate_keys",
                                                                   "start",
                                                                   "exit",
                                                                   "get_relays",
                                                                   "sum_quorles",
                                                                   "latest_blocks",
                                                                   "send_transaction",
                                                                   "mongodb_download",
                                                                   "check_for_updates"};

inline constexpr std::string_view kWrongPhraseStatus = "The private key you entered is incorrect!";

struct CommandServices {
  std::shared_ptr<base::EventSink> events;  // broadcast to the page (the `relays` event)
  StoreAddress store;                       // where the reading commands open their handles
  std::string service_url;                  // the makers' web service, for send_transaction
  std::chrono::milliseconds service_timeout{30'000};
  // What send_transaction sent before, so that a new transfer takes another hash.
  std::shared_ptr<SubmittedTransactions> submitted = std::make_shared<SubmittedTransactions>();
  boost::asio::any_io_executor tasks;     // where the task commands run
  boost::asio::any_io_executor blocking;  // their blocking calls (database, HTTP)
  // What start, exit, memory_check, mongodb_download and check_for_updates call.
  std::shared_ptr<const CommandOperations> operations;
};

// The body of a task command (every command above but the three inline ones), its reply once
// it has run; none for `exit`, whose process has ended. A name no body here takes (one added to
// kCommandNames alone) is answered "Command NAME not found", as the shell answers a name it does
// not know, and never ends the process.
boost::asio::awaitable<std::optional<CommandReply>> run_task_command(
    const CommandServices& services, const std::string& name, const std::string& args);

class Dispatcher {
 public:
  explicit Dispatcher(CommandServices services);

  static bool knows(std::string_view name);

  // False, with `respond` unused, when `name` is not one of the eleven.
  bool invoke(std::string_view name, std::string args_json, Respond respond) const;

 private:
  std::shared_ptr<const CommandServices> services_;
};

}  // namespace app
