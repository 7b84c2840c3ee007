/*
 * Converts test data between bytes and hex, two digits a byte.
 */
#include "platform/p2p/noise/tests/test_bytes.hpp"

#include <charconv>

namespace p2p::noise::testing {

Bytes from_hex(std::string_view hex) {
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The two-character range stops the parse before the next byte's digits: "1f20" gives 0x1f,
    // then 0x20.
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, out[i], 16);
  }
  return out;
}

std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  }
  return out;
}

}  // namespace p2p::noise::testing
