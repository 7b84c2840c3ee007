/*
 * Converts between byte strings and base58 text by long division on little-endian digit vectors.
 * encode and decode mirror each other: each folds one input symbol at a time into a growing
 * number, then reverses it for output. Leading zero bytes carry no numeric value, so both count
 * them separately and map each one to a leading '1'.
 */
#include "platform/p2p/identity/base58.hpp"

#include <algorithm>
#include <array>

namespace p2p::base58 {
namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

constexpr std::array<std::int8_t, 128> make_reverse() {
  std::array<std::int8_t, 128> table{};
  // -1 marks characters outside the alphabet, since 0 is the valid digit '1'.
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<std::size_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr auto kReverse = make_reverse();

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  const auto zeros = static_cast<std::size_t>(
      std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }) -
      bytes.begin());
  // Base-58 digits, least significant first.
  std::vector<std::uint8_t> digits;
  digits.reserve(bytes.size() * 138 / 100 + 1);
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = bytes[i];
    // Multiplies the number so far by 256 and adds the new byte. For {0x01, 0x00} the digits go
    // from {1} to {24, 4}, because 256 = 4 * 58 + 24, and the text is "5R".
    for (auto& digit : digits) {
      carry += static_cast<unsigned>(digit) << 8;
      digit = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string text(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    text.push_back(kAlphabet[*it]);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  const auto ones = static_cast<std::size_t>(
      std::find_if(text.begin(), text.end(), [](char c) { return c != '1'; }) - text.begin());
  // Bytes, least significant first.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 733 / 1000 + 1);
  for (std::size_t i = ones; i < text.size(); ++i) {
    // The unsigned cast and the size test keep bytes from 0x80 up from indexing outside the
    // 128-entry table.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= kReverse.size() || kReverse[c] < 0) {
      return std::nullopt;
    }
    auto carry = static_cast<unsigned>(kReverse[c]);
    // The inverse step, times 58 plus the new digit: "5R" gives {4}, then 24 + 4 * 58 = 256,
    // stored as {0, 1}.
    for (auto& byte : bytes) {
      carry += static_cast<unsigned>(byte) * 58;
      byte = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  std::vector<std::uint8_t> out(ones, 0);
  out.insert(out.end(), bytes.rbegin(), bytes.rend());
  return out;
}

}  // namespace p2p::base58
