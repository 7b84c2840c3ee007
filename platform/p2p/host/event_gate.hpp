#pragma once
// Back-pressure from a consumer to the peer. A connection's handlers turn what the peer sends
// into events for their behaviours, which take them later on the host strand, and the behaviours'
// events wait in turn for the application. A gate counts the events waiting at one of those
// places; each stream the host hands to a handler is paced by its connection's gate and by the
// host's: a read waits while `limit` events are waiting at either, so a peer that sends faster
// than its behaviour or the application keeps up is held by the stream's flow control instead of
// growing a queue. What a handler makes of one read still queues; a read is bounded, so the
// queue is too.
//
// Thread safety: every member may be used from any thread.

#include <cstddef>
#include <memory>

#include "platform/p2p/core/muxer.hpp"
#include "platform/runtime/async_condition.hpp"

namespace p2p {

class EventGate {
 public:
  explicit EventGate(std::size_t limit) : limit_(limit) {}

  void event_queued();
  void event_taken();
  std::size_t waiting();
  // Returns once fewer than `limit` events are waiting; at once, without a trip through the
  // executor, when there are.
  Awaitable<void> wait_for_room();

 private:
  bool has_room();

  const std::size_t limit_;
  runtime::AsyncCondition condition_;
  std::size_t waiting_ = 0;  // under condition_.mutex()
};

// `stream`, its reads paced by the connection's gate and the host's.
std::unique_ptr<MuxedStream> paced(std::unique_ptr<MuxedStream> stream,
                                   std::shared_ptr<EventGate> connection_gate,
                                   std::shared_ptr<EventGate> host_gate);

}  // namespace p2p
