/*
 * Converts a FrameHeader to its wire bytes and back without keeping state; both directions
 * hard-code the same offsets, so a layout change must be made in both.
 */
#include "platform/p2p/yamux/frame_header.hpp"

namespace p2p::yamux {
namespace {

void put_u32(std::uint32_t value, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) {
    // The shift runs 24, 16, 8, 0, so 0x00040000 becomes 00 04 00 00 on any host.
    out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
}

std::uint32_t get_u32(const std::uint8_t* in) {
  // Widened before shifting, since a byte promotes to signed int and 0x80 shifted by 24 would
  // reach its sign bit.
  return static_cast<std::uint32_t>(in[0]) << 24 | static_cast<std::uint32_t>(in[1]) << 16 |
         static_cast<std::uint32_t>(in[2]) << 8 | static_cast<std::uint32_t>(in[3]);
}

}  // namespace

std::array<std::uint8_t, kHeaderLength> encode_header(const FrameHeader& header) {
  std::array<std::uint8_t, kHeaderLength> bytes{};
  bytes[0] = kVersion;
  bytes[1] = static_cast<std::uint8_t>(header.type);
  bytes[2] = static_cast<std::uint8_t>(header.flags >> 8);
  bytes[3] = static_cast<std::uint8_t>(header.flags);
  put_u32(header.stream_id, bytes.data() + 4);
  put_u32(header.length, bytes.data() + 8);
  return bytes;
}

std::expected<FrameHeader, Error> decode_header(
    std::span<const std::uint8_t, kHeaderLength> bytes) {
  if (bytes[0] != kVersion) {
    return p2p::fail(ErrorKind::kProtocol, errors::kUnknownVersion);
  }
  // One comparison suffices while the types run from 0 without gaps and kGoAway is the highest: 3
  // passes, 4 is refused before the cast below.
  if (bytes[1] > static_cast<std::uint8_t>(FrameType::kGoAway)) {
    return p2p::fail(ErrorKind::kProtocol, errors::kUnknownType);
  }
  FrameHeader header;
  header.type = static_cast<FrameType>(bytes[1]);
  header.flags = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
  header.stream_id = get_u32(bytes.data() + 4);
  header.length = get_u32(bytes.data() + 8);
  return header;
}

}  // namespace p2p::yamux
