#include "platform/crypto/hex.hpp"

#include <array>
#include <cstring>

namespace crypto {
namespace {

constexpr std::string_view kDigits = "0123456789abcdef";
constexpr std::uint8_t kNotDigit = 0xff;

// The two digits of every byte, one pair after another.
constexpr std::array<char, 512> kPairs = [] {
  std::array<char, 512> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kDigits[b >> 4];
    pairs[2 * b + 1] = kDigits[b & 0x0f];
  }
  return pairs;
}();

constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotDigit);
  for (std::uint8_t i = 0; i < 10; ++i) table['0' + i] = i;
  for (std::uint8_t i = 0; i < 6; ++i) {
    table['a' + i] = static_cast<std::uint8_t>(10 + i);
    table['A' + i] = static_cast<std::uint8_t>(10 + i);
  }
  return table;
}();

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
  // Any digit outside the table sets the high bit of the combined value.
  unsigned bad = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned high = kDigitValues[static_cast<unsigned char>(text[2 * i])];
    const unsigned low = kDigitValues[static_cast<unsigned char>(text[2 * i + 1])];
    bad |= high | low;
    out[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0f));
  }
  if ((bad & 0x80) != 0) return std::unexpected(invalid_input(errors::kHexBadDigit));
  return {};
}

std::expected<Bytes, Error> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(invalid_input(errors::kHexOddLength));
  Bytes bytes(text.size() / 2);
  if (auto decoded = hex_decode_to(text, bytes); !decoded) return std::unexpected(decoded.error());
  return bytes;
}

}  // namespace crypto
