/*
 * Routes a command name and its JSON arguments to a body and hands the body's reply to the
 * caller's callback. Dispatcher::invoke first rejects unknown names, then tries the inline
 * commands, and spawns a coroutine for what remains. Task bodies read their arguments first and
 * push database and HTTP work onto a separate executor, so the task threads stay free while it
 * runs. The services are shared, immutable state that a spawned task keeps alive for itself.
 */
#include "src/app/dispatcher.hpp"

#include <algorithm>
#include <optional>

#include "platform/runtime/offload.hpp"
#include "platform/runtime/task.hpp"
#include "platform/shell/permissions.hpp"
#include "src/app/chain_reads.hpp"
#include "src/app/command_args.hpp"
#include "src/app/memory_check.hpp"
#include "src/records/service_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/send.hpp"

namespace app {
namespace {

using boost::asio::awaitable;
using Services = CommandServices;

// Runs a blocking body off the task threads; `call` must be a named function object.
template <class F>
awaitable<std::invoke_result_t<F>> blocking_call(const Services& services, F& call) {
  // The offload object and the caller's function object both sit in suspended coroutine frames
  // until the blocking call has finished, which is why `call` can be taken by reference. A
  // temporary would not bind to it.
  const runtime::Offload offload(services.blocking);
  co_return co_await offload.run(call);
}

CommandReply check_key(std::string_view args) {
  auto phrase = read_text_argument(args, "check_key", "pkey");
  if (!phrase) return std::unexpected(std::move(phrase.error()));
  auto key = wallet::public_key_from_phrase(*phrase);
  // A phrase that yields no key is still a successful reply: the result carries false and the
  // wrong-phrase status where the address would be. Only unreadable arguments make the page's call
  // fail.
  records::KeyCheckResult result{
      key.has_value(), key ? wallet::wallet_address(*key) : std::string(kWrongPhraseStatus)};
  return records::encode_key_check_result(result);
}

CommandReply generate_keys() {
  wallet::GeneratedKeys keys = wallet::generate_keys();
  return records::encode_generated_keys({std::move(keys.phrase), std::move(keys.address)});
}

CommandReply memory_check(const Services& services) {
  // A total of exactly 4294967296 bytes answers true and one byte less answers false. A total that
  // could not be read arrives as 0 from the default operation, so it answers false too.
  return enough_memory(services.operations->total_memory()) ? "true" : "false";
}

// The inline commands' replies; none for a task command.
std::optional<CommandReply> run_inline(const Services& services, std::string_view name,
                                       std::string_view args) {
  if (name == "check_key") return check_key(args);
  if (name == "memory_check") return memory_check(services);
  if (name == "generate_keys") return generate_keys();
  // An empty result tells invoke to spawn a task, so a new inline command needs its own branch
  // above.
  return std::nullopt;
}

awaitable<CommandReply> start(const Services& services, const std::string& args) {
  auto phrase = read_text_argument(args, "start", "private");
  if (!phrase) co_return std::unexpected(std::move(phrase.error()));
  auto wallet = read_text_argument(args, "start", "public");
  if (!wallet) co_return std::unexpected(std::move(wallet.error()));
  // Both arguments have been accepted by now, so a missing `public` never starts the node. The
  // await lasts for the node's whole run, and the reply waits with it.
  co_await services.operations->run_node(node::SeedPhrase(std::move(*phrase)), std::move(*wallet));
  co_return "null";
}

awaitable<CommandReply> sum_quorles(const Services& services, const std::string& args) {
  auto wallet = read_text_argument(args, "sum_quorles", "wallet");
  if (!wallet) co_return std::unexpected(std::move(wallet.error()));
  // Capturing by reference works because this coroutine stays suspended, with `wallet` in its
  // frame, until the read is done. The call inside passes the store address, so it selects the
  // blocking read and not this coroutine.
  auto read = [&services, &wallet] { return sum_quorles(services.store, *wallet); };
  co_return co_await blocking_call(services, read);
}

awaitable<CommandReply> get_relays(const Services& services) {
  auto read = [&services] { return get_relays(services.store, *services.events); };
  co_return co_await blocking_call(services, read);
}

awaitable<CommandReply> latest_blocks(const Services& services, const std::string& args) {
  auto page = read_unsigned_argument(args, "latest_blocks", "page");
  if (!page) co_return std::unexpected(std::move(page.error()));
  auto read = [&services, &page] { return latest_blocks(services.store, *page); };
  co_return co_await blocking_call(services, read);
}

awaitable<CommandReply> send_transaction(const Services& services, const std::string& args) {
  constexpr std::string_view kName = "send_transaction";
  auto phrase = read_text_argument(args, kName, "privateKey");
  if (!phrase) co_return std::unexpected(std::move(phrase.error()));
  auto from = read_text_argument(args, kName, "publicKey");
  if (!from) co_return std::unexpected(std::move(from.error()));
  auto to = read_text_argument(args, kName, "to");
  if (!to) co_return std::unexpected(std::move(to.error()));
  auto value = read_text_argument(args, kName, "value");
  if (!value) co_return std::unexpected(std::move(value.error()));
  // Shared by every send of this dispatcher, so a hash recorded by one transfer is seen by the
  // next.
  SubmittedTransactions& submitted = *services.submitted;
  // Runs on the blocking executor, as do callbacks that send_coins makes before it returns:
  // `known` looks a hash up in the shared record and `taken` adds one.
  auto send = [&] {
    return wallet::send_coins(
        services.service_url, {*phrase, *from, *to, *value}, services.service_timeout,
        {.known = [&](std::string_view hash) { return submitted.contains(hash); },
         .salts = {},
         .taken = [&](std::string_view hash) { submitted.add(hash); }});
  };
  const records::TransactionResult result = co_await blocking_call(services, send);
  co_return records::encode_transaction_result_reply(result);
}

// Parameters are taken by value so that they live in this coroutine's frame. The caller's strings
// may be gone before the task first runs, and run_task_command holds only references to these
// copies.
awaitable<void> run_task(std::shared_ptr<const Services> services, std::string name,
                         std::string args, Respond respond) {
  std::optional<CommandReply> reply = co_await run_task_command(*services, name, args);
  // An empty reply leaves the callback uncalled, which happens only for `exit`.
  if (reply) respond(std::move(*reply));
}

}  // namespace

// The three references must stay valid until the returned awaitable has completed, since the
// bodies use them after suspending.
awaitable<std::optional<CommandReply>> run_task_command(const CommandServices& services,
                                                        const std::string& name,
                                                        const std::string& args) {
  if (name == "start") co_return co_await start(services, args);
  if (name == "sum_quorles") co_return co_await sum_quorles(services, args);
  if (name == "get_relays") co_return co_await get_relays(services);
  if (name == "latest_blocks") co_return co_await latest_blocks(services, args);
  if (name == "send_transaction") co_return co_await send_transaction(services, args);
  if (name == "mongodb_download") co_return co_await services.operations->mongodb_download();
  if (name == "check_for_updates") co_return co_await services.operations->check_for_updates();
  if (name == "exit") {
    services.operations->exit_process(0);
    co_return std::nullopt;
  }
  co_return std::unexpected(shell::not_found_text(name));
}

// Moved once into a shared const object, so tasks still running can outlast the dispatcher without
// copying the services.
Dispatcher::Dispatcher(CommandServices services)
    : services_(std::make_shared<const CommandServices>(std::move(services))) {}

bool Dispatcher::knows(std::string_view name) {
  return std::ranges::find(kCommandNames, name) != kCommandNames.end();
}

bool Dispatcher::invoke(std::string_view name, std::string args_json, Respond respond) const {
  if (!knows(name)) return false;
  // The inline attempt only views the arguments; they must not be moved into the task until it has
  // declined.
  if (auto reply = run_inline(*services_, name, args_json)) {
    respond(std::move(*reply));
    return true;
  }
  runtime::spawn(services_->tasks,
                 run_task(services_, std::string(name), std::move(args_json), std::move(respond)));
  return true;
}

}  // namespace app
