#pragma once
// The handshake with the current relay: the request sent on the first subscription of a run,
// the node's own announcement, and the step a handshake reply runs.

#include <optional>
#include <string>

#include "src/node/loop/loop_state.hpp"
#include "src/records/messages.hpp"

namespace node {

// Emits "Handshaking...", sends {"Handshake":"handshake"} to the current relay and sets
// `handshake_sent`. Without a peer id for the current relay nothing is sent and the flag stays
// clear, so the next subscription tries again.
Awaitable<void> send_handshake(LoopState& state, SyncState& sync);

// Clears `sync_message_pending`, sends SyncMessage with the node's own VSync (its peer id and
// wallet; `waiting` none, the texts empty) to the current relay and emits "Syncing Completed".
Awaitable<void> send_sync_message(LoopState& state, SyncState& sync);

// A handshake reply: "Handshake failed" (StopReason::Cause::kHandshakeFailed) for `status`
// "error"; with `first_node` "No" the blocks' hashes join `known_hashes` and the handshake sync
// starts; with "Yes" the node announces itself and makes and publishes a block of no
// transactions, a failure of either ending the loop for good. Answers why the loop ends, if it
// does.
Awaitable<std::optional<StopReason>> handle_handshake_reply(LoopState& state, SyncState& sync,
                                                            records::Handshake reply);

}  // namespace node
