/*
 * Runs the node's side of joining through a relay: it sends the handshake, then acts on the reply.
 * A first node announces itself and makes and publishes a block at once, while another node hands
 * the received blocks to a sync operation. The coroutines share LoopState and SyncState by
 * reference, so both must outlive every suspension.
 */
#include "src/events/handshaking.hpp"

#include "src/events/errors.hpp"
#include "src/events/loop_actions.hpp"

namespace events {

Awaitable<void> send_handshake(LoopState& state, SyncState& sync) {
  if (!state.current_relay.peerid) {
    co_return;
  }
  state.in.sink->emit_text("status", std::string(texts::kHandshaking));
  co_await send_request(
      state, *state.current_relay.peerid,
      records::NodeRequest{records::HandshakeRequest{std::string(texts::kHandshakeText)}});
  // Set once the send has returned, whatever came of it; without a relay the function leaves
  // earlier and the flag is untouched.
  sync.handshake_sent = true;
}

Awaitable<void> send_sync_message(LoopState& state, SyncState& sync) {
  // Cleared before the send suspends, and also when there is no relay to send to.
  sync.sync_message_pending = false;
  if (state.current_relay.peerid) {
    // `waiting` is not set here; validator_of turns an absent one into 0.
    records::VSync own;
    own.peerid = state.in.identity.local_peer;
    own.wallet = state.in.identity.wallet_key;
    co_await send_request(state, *state.current_relay.peerid, records::NodeRequest{own});
  }
  state.in.sink->emit_text("status", std::string(texts::kSyncingCompleted));
}

// A returned text is the error to report; nullopt means that nothing failed, or that a needed
// operation is not set and was noted.
Awaitable<std::optional<std::string>> handle_handshake_reply(LoopState& state, SyncState& sync,
                                                             records::Handshake reply) {
  const ChainOperations& operations = state.in.operations;
  if (reply.status == texts::kHandshakeErrorStatus) {
    co_return std::string(texts::kHandshakeFailed);
  }
  if (reply.first_node == records::YesNo::kNo) {
    // The hashes are copied before the blocks are moved into the sync below; afterwards the reply
    // no longer holds them.
    for (const auto& block : reply.blocks) {
      sync.known_hashes.push_back(block.header.hash);
    }
    if (!operations.spawn_handshake_sync) {
      note_missing_operation(state, "spawn_handshake_sync");
      co_return std::nullopt;
    }
    operations.spawn_handshake_sync(state, HandshakeSync{std::move(reply.blocks), reply.is_alone});
    co_return std::nullopt;
  }
  co_await send_sync_message(state, sync);
  // Both operations are checked before the first is used, so no block is made that could not be
  // published.
  if (!operations.generate_block || !operations.publish_block) {
    note_missing_operation(state, "generate_block");
    co_return std::nullopt;
  }
  auto block = co_await operations.generate_block(state, {});
  if (!block) {
    co_return block.error();
  }
  auto published = co_await operations.publish_block(state, std::move(*block));
  if (!published) {
    co_return published.error();
  }
  co_return std::nullopt;
}

}  // namespace events
