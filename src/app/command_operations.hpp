#pragma once
// The operations the dispatcher's commands reach beyond the store and the web service: the
// node's run behind `start`, the bodies of `mongodb_download` and `check_for_updates`, the
// process's end behind `exit`, and the machine's memory behind `memory_check`. The dispatcher is
// given one CommandOperations: the window program's (window_commands.cpp), or in a suite a
// double that overrides the operations it replaces.
//
// The dispatcher calls each operation from its task threads (total_memory on the invoking
// thread), several at once: an implementation is safe to call from any thread.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/app/command_reply.hpp"
#include "src/node/loop/identity.hpp"

namespace app {

// The reply of a command whose body this build does not have.
std::string not_available_text(std::string_view command);

class CommandOperations {
 public:
  virtual ~CommandOperations() = default;

  // The node's network task, with the phrase and the wallet address; returns when the node has
  // stopped for good.
  virtual boost::asio::awaitable<void> run_node(node::SeedPhrase phrase,
                                                std::string wallet) const = 0;
  // The installer's and the updater's answers. These defaults, for a build without them, answer
  // not_available_text of the command's name.
  virtual boost::asio::awaitable<CommandReply> mongodb_download() const;
  virtual boost::asio::awaitable<CommandReply> check_for_updates() const;
  // Ends the process with `code`.
  virtual void exit_process(int code) const = 0;
  // The machine's total physical memory in bytes; the default is physical_memory_bytes.
  virtual std::uint64_t total_memory() const;
};

}  // namespace app
