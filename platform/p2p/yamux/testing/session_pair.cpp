/*
 * Builds and parses raw Yamux frames and carries bytes between two in-memory sessions, so tests
 * can drive both ends without a connection.
 */
#include "platform/p2p/yamux/testing/session_pair.hpp"

#include <gtest/gtest.h>

namespace p2p::yamux::testing {

Bytes raw_frame(FrameType type, std::uint16_t frame_flags, StreamId id, std::uint32_t length,
                std::size_t payload_size) {
  const auto header = encode_header({type, frame_flags, id, length});
  Bytes bytes(header.begin(), header.end());
  // The payload size is independent of the header's length: a frame can announce 10 bytes and
  // carry none.
  bytes.resize(bytes.size() + payload_size, 0xab);
  return bytes;
}

std::vector<FrameHeader> headers_of(const Bytes& wire) {
  std::vector<FrameHeader> headers;
  for (std::size_t at = 0; at + kHeaderLength <= wire.size();) {
    const auto header = decode_header(
        std::span<const std::uint8_t, kHeaderLength>(wire.data() + at, kHeaderLength));
    if (!header) {
      break;
    }
    headers.push_back(*header);
    // Only a Data frame's length counts bytes after the header: length 5 advances by kHeaderLength
    // + 5, any other type by kHeaderLength alone.
    at += kHeaderLength + (header->type == FrameType::kData ? header->length : 0);
  }
  return headers;
}

void SessionPair::pump() {
  for (;;) {
    // Both outputs are taken before either side receives, so replies travel in the next round.
    const Bytes to_server = client.take_outgoing();
    const Bytes to_client = server.take_outgoing();
    if (to_server.empty() && to_client.empty()) {
      return;
    }
    EXPECT_TRUE(server.receive(to_server));
    EXPECT_TRUE(client.receive(to_client));
  }
}

std::vector<Event> SessionPair::drain(Session& session) {
  std::vector<Event> events;
  while (auto event = session.next_event()) {
    events.push_back(std::move(*event));
  }
  return events;
}

}  // namespace p2p::yamux::testing
