#pragma once
// The event loop's command branch: one node command handled to its end; it answers whether the
// loop goes on.

#include "src/node/loop/loop_state.hpp"

namespace node {

Awaitable<Flow> on_command(LoopState& state, NodeCommand command);

}  // namespace node
