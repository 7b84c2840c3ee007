#pragma once
// A client and a server session joined in memory, and helpers to write raw frames, for the
// Yamux tests.

#include <vector>

#include "platform/p2p/yamux/session.hpp"

namespace p2p::yamux::testing {

// One frame's bytes: the header and `payload_size` bytes of payload.
Bytes raw_frame(FrameType type, std::uint16_t frame_flags, StreamId id, std::uint32_t length,
                std::size_t payload_size = 0);

// The headers of the frames in `wire`.
std::vector<FrameHeader> headers_of(const Bytes& wire);

struct SessionPair {
  explicit SessionPair(Config client_config = {}, Config server_config = {})
      : client(Role::kClient, client_config), server(Role::kServer, server_config) {}

  // Moves bytes both ways until neither side has any to send.
  void pump();
  // Every event the side has, in order.
  static std::vector<Event> drain(Session& session);

  Session client;
  Session server;
};

}  // namespace p2p::yamux::testing
