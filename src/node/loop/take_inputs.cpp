/*
 * Moves inputs from the channel into queues and handles them singly, sleeping only when both are
 * empty.
 */
#include "src/node/loop/take_inputs.hpp"

#include <random>

namespace node {

Awaitable<void> take_inputs(runtime::Receiver<LoopInput>& inputs, p2p::EventGate& host_room,
                            const InputHandler& handle) {
  InputQueues waiting;
  std::mt19937 random{std::random_device{}()};
  for (;;) {
    while (auto input = inputs.try_recv()) {
      waiting.push(std::move(*input));
    }
    if (waiting.empty()) {
      auto input = co_await inputs.recv();
      // The queues are empty here, so ending loses no input already received.
      if (!input) {
        co_return;
      }
      waiting.push(std::move(*input));
      // Drains again first, so inputs that arrived meanwhile join the choice.
      continue;
    }
    LoopInput input = waiting.take(random);
    if (std::holds_alternative<p2p::HostEvent>(input)) {
      host_room.event_taken();
    }
    if (co_await handle(std::move(input)) == Flow::kEnd) {
      co_return;
    }
  }
}

}  // namespace node
