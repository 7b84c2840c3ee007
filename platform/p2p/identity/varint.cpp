/*
 * Reads and writes varints of seven bits a byte. Reading accepts one spelling for each value, so
 * decoded input encodes back to the same bytes.
 */
#include "platform/p2p/identity/varint.hpp"

#include <algorithm>

namespace p2p {

std::optional<DecodedVarint> decode_varint(std::span<const std::uint8_t> bytes,
                                           VarintStatus* failure) {
  auto fail_with = [failure](VarintStatus status) -> std::optional<DecodedVarint> {
    if (failure) {
      *failure = status;
    }
    return std::nullopt;
  };
  std::uint64_t value = 0;
  const std::size_t usable = std::min(bytes.size(), kMaxVarintBytes);
  for (std::size_t i = 0; i < usable; ++i) {
    const std::uint8_t byte = bytes[i];
    // The shift is at most 56, so nothing is lost. For 300, 0xAC gives 44 and 0x02 adds 2 << 7 =
    // 256.
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      // A final zero byte adds nothing, so 81 00 is refused as a longer form of 1; a lone 00 is
      // zero itself.
      if (byte == 0 && i > 0) {
        return fail_with(VarintStatus::kMalformed);
      }
      return DecodedVarint{value, i + 1};
    }
  }
  return fail_with(bytes.size() >= kMaxVarintBytes ? VarintStatus::kMalformed
                                                   : VarintStatus::kIncomplete);
}

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace p2p
