#pragma once
// The event loop's gossip branches: the first subscription of a run sends the handshake; a
// message goes to the gossip handler. Each answers whether the loop goes on.

#include "src/node/loop/loop_state.hpp"

namespace node {

Awaitable<Flow> on_subscribed(LoopState& state);
Awaitable<Flow> on_gossip_message(LoopState& state, GossipInput message);

}  // namespace node
