#pragma once
// The loop's passes: takes its inputs one at a time, in the order input_queues.hpp gives, and
// hands each to `handle`, until `handle` answers Flow::kEnd or every sender of `inputs` is gone.
// Host events and commands arrive on one channel from forwarding tasks; what has arrived is kept
// apart by input before each turn, so that none holds back the others. Each host event taken
// makes room for the host pump's next (host_pump.hpp) through `host_room`.

#include <functional>

#include "platform/p2p/host/event_gate.hpp"
#include "platform/runtime/channel.hpp"
#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/input_queues.hpp"

namespace node {

using InputHandler = std::function<Awaitable<Flow>(LoopInput)>;

Awaitable<void> take_inputs(runtime::Receiver<LoopInput>& inputs, p2p::EventGate& host_room,
                            const InputHandler& handle);

}  // namespace node
