/*
 * Moves host events into the loop's channel one at a time, until a send fails.
 */
#include "src/node/loop/host_pump.hpp"

namespace node {

p2p::Awaitable<void> pump_host_events(NextHostEvent next, std::shared_ptr<p2p::EventGate> room,
                                      runtime::Sender<LoopInput> to) {
  for (;;) {
    // Room comes first, so no event is taken and then held back.
    co_await room->wait_for_room();
    p2p::HostEvent event = co_await next();
    room->event_queued();
    if (!to.send(std::move(event))) {
      co_return;
    }
  }
}

}  // namespace node
