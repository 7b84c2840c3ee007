#include "platform/crypto/hex.hpp"

#include <array>
#include <cstring>

namespace crypto {
namespace {

constexpr std::string_view kDigits = "0123456789abcdef";

// The two digits of every byte, one pair after another.
constexpr std::array<char, 512> kPairs = [] {
  std::array<char, 512> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kDigits[b >> 4];
    pairs[2 * b + 1] = kDigits[b & 0x0f];
  }
  return pairs;
}();

// The value of one hexadecimal digit of either case, or `bad` set: arithmetic rather than a
// table, so that the compiler works on many digits at once in the vector unit.
inline std::uint8_t digit_value(char c, std::uint8_t& bad) {
  const auto byte = static_cast<std::uint8_t>(c);
  const auto digit = static_cast<std::uint8_t>(byte - '0');
  const auto letter = static_cast<std::uint8_t>((byte | 0x20) - 'a');
  const bool is_digit = digit < 10;
  bad |= static_cast<std::uint8_t>(!is_digit && letter >= 6);
  return is_digit ? digit : static_cast<std::uint8_t>(letter + 10);
}

}  // namespace

void hex_encode_to(ByteView bytes, std::span<char> out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::memcpy(out.data() + 2 * i, kPairs.data() + 2 * bytes[i], 2);
  }
}

std::string hex_encode(ByteView bytes) {
  std::string text(bytes.size() * 2, '\0');
  hex_encode_to(bytes, text);
  return text;
}

std::expected<void, Error> hex_decode_to(std::string_view text, std::span<std::uint8_t> out) {
  std::uint8_t bad = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t high = digit_value(text[2 * i], bad);
    const std::uint8_t low = digit_value(text[2 * i + 1], bad);
    out[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0f));
  }
  if (bad != 0) return std::unexpected(invalid_input(errors::kHexBadDigit));
  return {};
}

std::expected<Bytes, Error> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(invalid_input(errors::kHexOddLength));
  Bytes bytes(text.size() / 2);
  if (auto decoded = hex_decode_to(text, bytes); !decoded) return std::unexpected(decoded.error());
  return bytes;
}

}  // namespace crypto
