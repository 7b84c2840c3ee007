#pragma once
// Back-pressure from a behaviour to the peer. A connection's handlers turn what the peer sends
// into events for their behaviours, which take them later on the host strand. The gate counts
// the events waiting there; each stream the host hands to a handler is paced by it: a read waits
// while `limit` events are waiting, so a peer that sends faster than its behaviour keeps up is
// held by the stream's flow control instead of growing the queue. What a handler makes of one
// read still queues; a read is bounded, so the queue is too.
//
// Thread safety: every member may be used from any thread.

#include <cstddef>
#include <memory>

#include "platform/p2p/transport/muxer.hpp"
#include "platform/runtime/async_condition.hpp"

namespace p2p {

class EventGate {
 public:
  explicit EventGate(std::size_t limit) : limit_(limit) {}

  void event_queued();
  void event_taken();
  // Returns once fewer than `limit` events are waiting; at once, without a trip through the
  // executor, when there are.
  Awaitable<void> wait_for_room();

 private:
  bool has_room();

  const std::size_t limit_;
  runtime::AsyncCondition condition_;
  std::size_t waiting_ = 0;  // under condition_.mutex()
};

// `stream`, its reads paced by `gate`.
std::unique_ptr<MuxedStream> paced(std::unique_ptr<MuxedStream> stream,
                                   std::shared_ptr<EventGate> gate);

}  // namespace p2p
