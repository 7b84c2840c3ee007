#pragma once

// One connection's side of the gossip protocol: turns the bytes of the inbound stream into RPCs
// and the router's RPCs into frames for the outbound stream, each frame within the largest
// transmit size. Not thread-safe; one per connection.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "platform/p2p/gossipsub/protocol.hpp"

namespace p2p::gossipsub {

class RpcFraming {
 public:
  explicit RpcFraming(std::size_t max_transmit_size);

  // Bytes read from the inbound stream, in any chunking; the RPCs they complete. Errors:
  // those of FrameReader::next and decode_rpc; the stream must then be closed.
  std::expected<std::vector<Rpc>, Error> on_inbound_bytes(std::span<const std::uint8_t> bytes);

  // Queues `rpc` for the outbound stream, split into several frames when one would exceed the
  // largest transmit size. A single message too large to send alone is dropped.
  void queue(const Rpc& rpc);

  // Every frame queued so far, in order, as one run of bytes; empty when nothing is queued.
  Bytes take_outbound();

 private:
  void queue_piece(const Rpc& rpc);

  std::size_t max_transmit_size_;
  FrameReader reader_;
  Bytes outbound_;
};

}  // namespace p2p::gossipsub
