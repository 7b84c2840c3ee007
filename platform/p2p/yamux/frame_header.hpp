#pragma once
// The 12-byte header that starts every Yamux frame, big-endian: version (always 0), type,
// flags, stream id and length. The length is the payload size of a Data frame, the window
// delta of a WindowUpdate (of a reset one, the stream's error code, which some stacks send), the
// opaque value of a Ping and the error code of a GoAway; only Data frames have a payload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "platform/p2p/yamux/errors.hpp"

namespace p2p::yamux {

constexpr std::size_t kHeaderLength = 12;
constexpr std::uint8_t kVersion = 0;

enum class FrameType : std::uint8_t { kData = 0, kWindowUpdate = 1, kPing = 2, kGoAway = 3 };

namespace flags {
constexpr std::uint16_t kSyn = 0x1;
constexpr std::uint16_t kAck = 0x2;
constexpr std::uint16_t kFin = 0x4;
constexpr std::uint16_t kRst = 0x8;
}  // namespace flags

enum class GoAwayCode : std::uint32_t { kNormal = 0, kProtocolError = 1, kInternalError = 2 };

struct FrameHeader {
  FrameType type = FrameType::kData;
  std::uint16_t flags = 0;
  std::uint32_t stream_id = 0;
  std::uint32_t length = 0;

  bool has(std::uint16_t flag) const { return (flags & flag) != 0; }
  friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};

std::array<std::uint8_t, kHeaderLength> encode_header(const FrameHeader& header);
// Fails with kUnknownVersion or kUnknownType. Unknown flag bits are kept, not refused.
std::expected<FrameHeader, Error> decode_header(std::span<const std::uint8_t, kHeaderLength> bytes);

}  // namespace p2p::yamux
