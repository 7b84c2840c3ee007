// Internal to the JSON reader and writer: finding the end of a run of string bytes that need no
// attention, eight bytes at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace records {

enum class StopAt {
  kEscapes,   // a quote, a backslash or a control character: what a writer escapes
  kNonAscii,  // those and every byte of 0x80 or above: what a reader looks at
};

// The position of the first byte of `text` from `pos` on that `stop` names, or text.size().
// A flagged byte sets its top bit in the word's mask; flags above the first true one may be
// false (a borrow runs upwards), which the lowest one never is.
inline std::size_t string_run_end(std::string_view text, std::size_t pos, StopAt stop) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kTops; };
  const std::uint64_t high = stop == StopAt::kNonAscii ? kTops : 0;
  for (; pos + 8 <= text.size(); pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    const std::uint64_t mask = has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\')) |
                               ((word - kOnes * 0x20) & ~word & kTops) | (word & high);
    if (mask != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return pos + static_cast<std::size_t>(std::countr_zero(mask)) / 8;
      } else {
        return pos + static_cast<std::size_t>(std::countl_zero(mask)) / 8;
      }
    }
  }
  for (; pos < text.size(); ++pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '"' || c == '\\' || c < 0x20 || (c >= 0x80 && high != 0)) break;
  }
  return pos;
}

}  // namespace records
