#pragma once
// The relay top-up as the event loop's branches run it: relay::check_relays (relays.hpp) on the
// offload's threads.

#include "src/node/loop/loop_state.hpp"

namespace node {

// relay::check_relays over the loop's database, commands and failed relays; a failure is logged
// as "Failed to dial relay: " and its text.
Awaitable<void> top_up_relays(LoopState& state);

}  // namespace node
