#include "src/node/relays/handshaking.hpp"

#include "src/node/loop/loop_actions.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/relays/relay_top_up.hpp"

namespace node {
namespace {

// Records are made outside the coroutines: g++ 12 frees the texts of a braced temporary made
// inside a coroutine twice (see docs/findings.md).
records::NodeRequest handshake_request() {
  return records::NodeRequest{records::HandshakeRequest{std::string(texts::kHandshakeText)}};
}

records::NodeRequest own_announcement(const NodeIdentity& identity) {
  records::VSync own;
  own.peerid = identity.local_peer;
  own.wallet = identity.wallet_key;
  return records::NodeRequest{std::move(own)};
}

std::optional<StopReason> loop_ends(StopReason::Cause cause, std::string text) {
  return StopReason{cause, std::move(text)};
}

}  // namespace

Awaitable<void> send_handshake(LoopState& state, SyncState& sync) {
  if (!state.current_relay.peerid) {
    co_return;
  }
  state.in.sink->emit_text("status", std::string(texts::kHandshaking));
  co_await send_request(state, *state.current_relay.peerid, handshake_request());
  sync.handshake_sent = true;
}

Awaitable<void> send_sync_message(LoopState& state, SyncState& sync) {
  sync.sync_message_pending = false;
  if (state.current_relay.peerid) {
    co_await send_request(state, *state.current_relay.peerid, own_announcement(state.in.identity));
  }
  state.in.sink->emit_text("status", std::string(texts::kSyncingCompleted));
}

Awaitable<std::optional<StopReason>> handle_handshake_reply(LoopState& state, SyncState& sync,
                                                            records::Handshake reply) {
  const ChainOperations& operations = state.in.operations;
  if (reply.status == texts::kHandshakeErrorStatus) {
    co_return loop_ends(StopReason::Cause::kHandshakeFailed, std::string(texts::kHandshakeFailed));
  }
  if (reply.first_node == records::YesNo::kNo) {
    for (const auto& block : reply.blocks) {
      sync.known_hashes.push_back(block.header.hash);
    }
    HandshakeSync sync_input;
    sync_input.blocks = std::move(reply.blocks);
    sync_input.is_alone = reply.is_alone;
    operations.spawn_handshake_sync(state, std::move(sync_input));
    co_return std::nullopt;
  }
  co_await send_sync_message(state, sync);
  // The first node has no chain to catch up with: from here on it takes gossip like any synced
  // node. Left unset, it would drop every transaction and hold every block for good, and the
  // network would make no second block until the others timed it out.
  sync.synced = true;
  std::vector<records::Transaction> no_transactions;
  auto block = co_await operations.generate_block(state, sync, std::move(no_transactions));
  if (!block) {
    co_return loop_ends(StopReason::Cause::kFinal, std::move(block.error()));
  }
  auto published = co_await operations.publish_block(state, std::move(*block));
  if (!published) {
    co_return loop_ends(StopReason::Cause::kFinal, std::move(published.error()));
  }
  // A later node takes up the other known relays at the end of its start-up sync, which the
  // first node never runs; without this it stays on the one relay it dialled, and when that
  // relay goes away the node ends, however many relays the network still has.
  co_await top_up_relays(state);
  co_return std::nullopt;
}

}  // namespace node
