#include "src/node/network/event_loop.hpp"

#include <boost/asio/this_coro.hpp>

#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/node/gossip/gossip_branch.hpp"
#include "src/node/loop/balance_task.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/host_pump.hpp"
#include "src/node/loop/input_queues.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/loop/take_inputs.hpp"
#include "src/node/network/commands.hpp"
#include "src/node/relays/connections.hpp"
#include "src/node/relays/relays.hpp"
#include "src/node/requests/requests.hpp"
#include "src/node/requests/response.hpp"
#include "src/node/sync/ledger_rebuild.hpp"

namespace node {
namespace {

// A host event goes to the branch of its kind; the rest is dropped.
Awaitable<Flow> on_host_event(LoopState& state, p2p::HostEvent event) {
  if (auto* established = std::get_if<p2p::ConnectionEstablished>(&event)) {
    co_return co_await on_connection_established(state, *established);
  }
  if (auto* closed = std::get_if<p2p::ConnectionClosed>(&event)) {
    co_return co_await on_connection_closed(state, *closed);
  }
  if (auto* failed = std::get_if<p2p::OutgoingConnectionError>(&event)) {
    co_return co_await on_dial_failed(state, *failed);
  }
  auto* behaviour_event = std::get_if<p2p::BehaviourEvent>(&event);
  if (behaviour_event == nullptr) {
    co_return Flow::kNext;
  }
  auto member = node::node_behaviour_event(*behaviour_event);
  if (!member) {
    co_return Flow::kNext;
  }
  if (auto* gossip = std::get_if<p2p::gossipsub::Event>(&*member)) {
    if (std::holds_alternative<p2p::gossipsub::Subscribed>(*gossip)) {
      co_return co_await on_subscribed(state);
    }
    if (auto* message = std::get_if<p2p::gossipsub::MessageReceived>(gossip)) {
      std::optional<records::PeerId> author;
      if (message->source) {
        if (auto peer = p2p::PeerId::from_bytes(*message->source); peer) {
          author = *peer;
        }
      }
      GossipInput input{std::move(message->data), std::move(author)};
      co_return co_await on_gossip_message(state, std::move(input));
    }
    co_return Flow::kNext;
  }
  if (auto* exchange = std::get_if<p2p::request_response::Event>(&*member)) {
    namespace rr = p2p::request_response;
    if (auto* request = std::get_if<rr::InboundRequest>(exchange)) {
      co_return co_await on_inbound_request(state, *request);
    }
    if (auto* response = std::get_if<rr::Response>(exchange)) {
      co_return co_await on_response(state, *response);
    }
    if (auto* failure = std::get_if<rr::OutboundFailure>(exchange)) {
      co_return co_await on_outbound_failure(state, *failure);
    }
  }
  co_return Flow::kNext;
}

// Puts `text` in stop_reason, logs it and emits it as `error`.
Awaitable<void> fail_start(LoopState& state, const std::string& text) {
  state.replace_stop_reason(StopReason::Cause::kFinal, text);
  base::write_log(text);
  state.in.sink->emit_text("error", text);
  co_return;
}

// A host event goes to its branch, a command to the commands'.
Awaitable<Flow> on_input(LoopState& state, LoopInput input) {
  if (auto* event = std::get_if<p2p::HostEvent>(&input)) {
    co_return co_await on_host_event(state, std::move(*event));
  }
  co_return co_await on_command(state, std::get<NodeCommand>(std::move(input)));
}

}  // namespace

Awaitable<RunSummary> handle_events(LoopInputs inputs) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto [command_tx, command_rx] = runtime::make_channel<NodeCommand>();
  auto [mempool_tx, mempool_rx] = runtime::make_channel<MempoolUpdate>();
  auto [balance_tx, balance_rx] = runtime::make_channel<BalanceUpdate>();
  auto [outnode_tx, outnode_rx] = runtime::make_channel<records::Outnode>();
  LoopState state(std::move(inputs), command_tx, mempool_tx, balance_tx, outnode_tx);
  state.executor = executor;
  // From here on the strand's cells and SyncState are the loop's strand's alone (cells.hpp).
  state.cells->bind(executor);
  state.sync.bind(executor);
  state.mempool_shown->bind(executor);
  {
    // The channels' own first senders go; the loop keeps its copies in `state`.
    auto dropped = std::make_tuple(std::move(command_tx), std::move(mempool_tx),
                                   std::move(balance_tx), std::move(outnode_tx));
  }

  const ChainOperations& operations = state.in.operations;
  operations.spawn_mempool_task(state, std::move(mempool_rx));
  state.tasks.spawn(executor,
                    balance_task(state.in.sink, std::move(balance_rx), *decimal::parse("0.0")));
  operations.spawn_outnode_task(state, std::move(outnode_rx));

  // The run's start reads what its steps rest on: a database that is away is waited for.
  const DatabaseWait wait = database_wait(state.in);
  auto read_relay = [&wait, db = state.in.db] {
    return wait.run([&] { return relay::get_current_relay(db); });
  };
  auto relay = co_await state.in.offload.run(read_relay);
  if (!relay) {
    co_await fail_start(state, relay.error());
    co_await state.tasks.end();
    co_return RunSummary{};
  }
  state.current_relay = std::move(*relay);
  auto read_ip = [&wait, db = state.in.db] {
    return wait.run([&] { return relay::get_relay_ip(db); });
  };
  auto ip = co_await state.in.offload.run(read_ip);
  if (!ip) {
    co_await fail_start(state, ip.error());
    co_await state.tasks.end();
    co_return RunSummary{};
  }
  state.relay_ip = std::move(*ip);
  // The run keeps the newest stored block in SyncState from here on (store_block,
  // src/chain/block_making.hpp).
  {
    auto start = [&wait, db = state.in.db, own = state.in.identity.wallet_key,
                  &newest = state.sync->last_block] {
      return start_on_chain(db, own, newest, wait);
    };
    auto ledger = co_await state.in.offload.run(start);
    if (!ledger) {
      co_await fail_start(state, ledger.error());
      co_await state.tasks.end();
      co_return RunSummary{};
    }
    state.cells->ledger.replace(std::move(*ledger));
  }

  auto [input_tx, input_rx] = runtime::make_channel<LoopInput>();
  p2p::Host& host = state.in.host;
  auto host_room = std::make_shared<p2p::EventGate>(kWaitingHostEvents);
  state.tasks.spawn(executor,
                    pump_host_events([&host] { return host.next_event(); }, host_room, input_tx));
  state.tasks.spawn(
      executor,
      [](runtime::Receiver<NodeCommand> from, runtime::Sender<LoopInput> to) -> Awaitable<void> {
        while (auto command = co_await from.recv()) {
          if (!to.send(std::move(*command))) {
            co_return;
          }
        }
      }(std::move(command_rx), std::move(input_tx)));

  // Named, not written inside the co_await: g++ 12 destroys twice the captures of a lambda
  // written there.
  const InputHandler handle = [&state](LoopInput input) {
    return on_input(state, std::move(input));
  };
  try {
    co_await take_inputs(input_rx, *host_room, handle);
  } catch (...) {
    // The loop itself was aborted: no task may outlive the host and the channels it uses.
    state.tasks.abort_all();
    throw;
  }

  // Once the command pump is gone the command channel is closed: later sends fail, which the
  // tasks tell from a fault by the run's end, requested before any of them is aborted.
  co_await state.tasks.end();
  // The next cycle wipes the database: the run's kept writes land before, or are dropped.
  auto close_kept = [&kept = *state.kept, limit = state.in.settings.db_outage_limit] {
    kept.close(limit);
  };
  co_await state.in.offload.run(close_kept);
  RunSummary summary;
  summary.reached_relay = !state.sync->first_connection;
  co_return summary;
}

}  // namespace node
