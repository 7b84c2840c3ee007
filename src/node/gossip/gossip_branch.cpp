// The loop's gossip branches: a peer subscribed (D), a message arrived (E).

#include "src/node/gossip/gossip_branch.hpp"

#include "src/base/write_log.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/relays/handshaking.hpp"

namespace node {

Awaitable<Flow> on_subscribed(LoopState& state) {
  SyncState& sync = *state.sync;
  // With `handshake_sent` already set, a further subscription sends nothing and the loop goes on.
  if (!sync.handshake_sent) {
    co_await send_handshake(state, sync);
  }
  co_return Flow::kNext;
}

Awaitable<Flow> on_gossip_message(LoopState& state, GossipInput message) {
  auto handled =
      co_await state.in.operations.handle_gossip_message(state, *state.sync, std::move(message));
  const bool by_peer = !handled && handled.error().origin == Fault::Origin::kRemote;
  // Checked before the fault is looked at: handling can remove this node itself and still end in a
  // dropped block, and the restart must follow in both cases. A local fault skips the restart and
  // ends the node below.
  if (state.sync->departed_self && (handled || by_peer)) {
    co_return co_await start_over_departed(state);
  }
  if (handled) {
    co_return Flow::kNext;
  }
  const Fault& fault = handled.error();
  if (fault.origin == Fault::Origin::kRemote) {
    // What a peer sent costs only that message.
    base::write_log(std::string(texts::kDroppedGossip) + fault.text);
    co_return Flow::kNext;
  }
  // Only a local fault gets here. The stop reason is set before the relay is disconnected and the
  // process told to exit, and `kEnd` ends the loop should `exit_process` return.
  console_line(std::string(texts::kGeneralError) + fault.text);
  state.replace_stop_reason(StopReason::Cause::kFinal, fault.text);
  base::write_log(fault.text);
  state.in.sink->emit_text("error", fault.text);
  co_await disconnect_current_relay(state);
  state.in.exit_process(1);
  co_return Flow::kEnd;
}

}  // namespace node
