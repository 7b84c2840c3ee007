#pragma once
// The host pump: forwards the host's events to the loop's input channel with at most
// kWaitingHostEvents of them in the loop at once, counted by `room` (the loop reports through it
// each host event it takes). Beyond that the events wait in the host, whose own bound pauses
// the connections' reads (p2p::HostConfig::event_queue_pause): a flood is held by the peers'
// flow control instead of growing the node's memory. Ends when the loop's channel is closed.

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/p2p/host/event_gate.hpp"
#include "platform/p2p/host/host_event.hpp"
#include "platform/runtime/channel.hpp"
#include "src/node/loop/input_queues.hpp"

namespace node {

// Enough for the loop to share its turns among the inputs of a burst (input_queues.hpp); a
// gossip message is at most 64 KiB, so this holds the loop's waiting events to about 16 MiB.
inline constexpr std::size_t kWaitingHostEvents = 256;

using NextHostEvent = std::function<p2p::Awaitable<p2p::HostEvent>()>;

p2p::Awaitable<void> pump_host_events(NextHostEvent next, std::shared_ptr<p2p::EventGate> room,
                                      runtime::Sender<LoopInput> to);

}  // namespace node
