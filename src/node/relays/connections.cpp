// The loop's connection branches: a connection established (A), closed (B), a dial failed (C).

#include "src/node/relays/connections.hpp"

#include "src/base/write_log.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/relays/relay_balance.hpp"
#include "src/node/relays/relay_top_up.hpp"
#include "src/node/relays/relays.hpp"
#include "src/node/sync/ledger_rebuild.hpp"
#include "src/records/debug_text.hpp"
#include "src/store/relays.hpp"

namespace node {
namespace {

using base::write_log;

// The count of "relay", or 0 with a log line when it cannot be counted.
Awaitable<std::int64_t> count_connected_relays(LoopState& state) {
  auto count_relays = [db = state.in.db] {
    return store::count_relays(db, store::RelayList::kInUse);
  };
  auto count = co_await state.in.offload.run(count_relays);
  if (!count) {
    write_log(std::string(texts::kFailedToCountRelays) + count.error().text);
    co_return 0;
  }
  co_return *count;
}

// The first connection of a run to the dialled relay: the balance query, then its peer id
// recorded. Ends the loop on either failure.
Awaitable<Flow> first_relay_connection(LoopState& state, const records::PeerId& peer) {
  auto ask_balance = [ip = state.relay_ip, key = state.in.identity.wallet_key,
                      port = state.in.settings.balance_port,
                      limit = state.in.settings.balance_timeout] {
    return node::fetch_relay_balance(ip, key, port, limit);
  };
  auto balance = co_await state.in.offload.run(ask_balance);
  if (!balance) {
    write_log(std::string(texts::kFailedToGetBalance) + balance.error());
    state.in.sink->emit_text("error", balance.error());
    state.replace_stop_reason(StopReason::Cause::kFinal, balance.error());
    co_return Flow::kEnd;
  }
  const records::Amount held = state.cells->ledger.read(
      [&](const chain::Ledger& ledger) { return ledger.balance(state.in.identity.wallet_key); });
  log_balance_disagreement("the relay's balance service", state.in.identity.wallet_key, *balance,
                           held);
  BalanceUpdate credit;
  credit.operation = "plus";
  credit.amount = decimal::rescale(*balance, 12);
  if (!state.balance.send(std::move(credit))) {
    write_log(std::string(texts::kFailedToSendBalance) + std::string(runtime::kChannelClosed));
  }
  auto record_peer = [&state, &peer] {
    return relay::record_relay_peerid(state.in.db, peer, state.current_relay);
  };
  auto recorded = co_await state.in.offload.run(record_peer);
  if (!recorded) {
    state.replace_stop_reason(StopReason::Cause::kFinal, recorded.error());
    write_log(recorded.error());
    state.in.sink->emit_text("error", recorded.error());
    co_await disconnect_current_relay(state);
    co_return Flow::kEnd;
  }
  state.sync->first_connection = false;
  co_await add_explicit_gossip_peer(state, peer);
  write_log(std::string(texts::kSyncRequestSent) + (state.sync->handshake_sent ? "true" : "false"));
  co_return Flow::kNext;
}

// "relay" with the connected peer, "peerid" with the node's own.
void show_connection(LoopState& state, const std::string& peer) {
  state.in.sink->emit_text("relay", peer);
  state.in.sink->emit_text("peerid", state.in.identity.local_peer.to_text());
}

// Any other connection: a known relay's moves into "relay" and tops the relays up. Any peer can
// connect, so one that is no relay is shown only as noted_peers allows.
Awaitable<Flow> later_connection(LoopState& state, const records::PeerId& peer) {
  auto adopt = [db = state.in.db, peer] { return relay::adopt_connected_relay(db, peer); };
  auto adopted = co_await state.in.offload.run(adopt);
  if (!adopted) {
    if (state.noted_peers.first_sight(peer.to_text())) {
      show_connection(state, peer.to_text());
      write_log(std::string(texts::kFailedToInsertRelay) + adopted.error());
      if (state.noted_peers.full()) write_log(texts::kFurtherPeersNotShown);
    }
    co_return Flow::kNext;
  }
  show_connection(state, peer.to_text());
  co_await top_up_relays(state);
  state.in.sink->emit_text("status", std::string(texts::kConnectionEstablished) + peer.to_text());
  co_await add_explicit_gossip_peer(state, peer);
  co_return Flow::kNext;
}

}  // namespace

Awaitable<Flow> on_connection_established(LoopState& state,
                                          const p2p::ConnectionEstablished& event) {
  const std::string peer = event.peer.to_text();
  state.open_connections.opened(peer);
  if (state.sync->first_connection && relay::is_dialled_relay(state.current_relay, event.dialled)) {
    show_connection(state, peer);
    co_return co_await first_relay_connection(state, event.peer);
  }
  co_return co_await later_connection(state, event.peer);
}

Awaitable<Flow> on_connection_closed(LoopState& state, const p2p::ConnectionClosed& event) {
  const std::string peer = event.peer.to_text();
  // A peer with another connection still open keeps its relay record.
  if (state.open_connections.closed(peer)) {
    auto delete_record = [db = state.in.db, peer] {
      return store::delete_relay_with_peer(db, store::RelayList::kInUse, peer);
    };
    auto deleted = co_await state.in.offload.run(delete_record);
    if (!deleted) {
      write_log(std::string(texts::kFailedToRemoveRelay) + deleted.error().text);
    }
  }
  const std::int64_t remaining = co_await count_connected_relays(state);
  const std::string message = std::string(texts::kConnectionClosed) + peer +
                              std::string(texts::kRelaysRemaining) + std::to_string(remaining);
  write_log(message);
  state.in.sink->emit_text("status", message);
  if (remaining > 0) {
    co_return Flow::kNext;
  }
  state.replace_stop_reason(StopReason::Cause::kFinal, texts::kConnectionLost);
  write_log(texts::kNoRelaysRemaining);
  state.in.sink->emit_text("error", std::string(texts::kConnectionLost));
  co_return Flow::kEnd;
}

Awaitable<Flow> on_dial_failed(LoopState& state, const p2p::OutgoingConnectionError& event) {
  console_line(std::string(texts::kFailedToDialPeer) +
               (event.peer ? "Some(PeerId(\"" + event.peer->to_text() + "\"))" : "None"));
  // A dial that names no peer is known by its address: that is what the relay records and the
  // later relay picks are matched against.
  const std::string failed = event.peer ? event.peer->to_text() : event.address.to_text();
  // Also in the log: from here on the top-up leaves this relay out, which the log should show.
  const std::string shown = records::shown_text(failed);
  write_log(std::string(texts::kFailedToDialPeer) + shown);
  state.in.failed_relays.push_back(failed);
  auto delete_failed = [db = state.in.db, failed] {
    return store::delete_relay_whose_addr_contains(db, store::RelayList::kInUse, failed);
  };
  auto deleted = co_await state.in.offload.run(delete_failed);
  if (!deleted) {
    write_log(std::string(texts::kFailedToRemoveRelay) + deleted.error().text);
    co_return Flow::kNext;
  }
  if (co_await count_connected_relays(state) > 0) {
    co_return Flow::kNext;
  }
  console_line(texts::kNoRelaysRemaining);
  state.replace_stop_reason(StopReason::Cause::kDialingFailed, texts::kDialingFailed);
  const std::string message = std::string(texts::kDialingFailedWith) + shown;
  write_log(message);
  state.in.sink->emit_text("status", message);
  co_return Flow::kEnd;
}

}  // namespace node
