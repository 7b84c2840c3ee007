#pragma once
// Unsigned varints of the multiformats family: 7 bits a byte, least significant first, the top
// bit set on every byte but the last; at most 9 bytes (63 bits) and minimally encoded.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace p2p {

inline constexpr std::size_t kMaxVarintBytes = 9;
inline constexpr std::uint64_t kMaxVarintValue = (std::uint64_t{1} << 63) - 1;

struct DecodedVarint {
  std::uint64_t value;
  std::size_t length;  // bytes consumed
};

enum class VarintStatus {
  kIncomplete,  // every byte so far had its top bit set: more input may complete it
  kMalformed,   // over 9 bytes, or a needless trailing zero byte
};

// Decodes the varint at the start of `bytes`.
std::optional<DecodedVarint> decode_varint(std::span<const std::uint8_t> bytes,
                                           VarintStatus* failure = nullptr);
// REQUIRES: value <= kMaxVarintValue (a larger one would take a 10th byte that decoders refuse).
void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value);

}  // namespace p2p
