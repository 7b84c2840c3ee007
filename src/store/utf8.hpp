// Strict UTF-8 validation of stored texts and keys (NUL bytes allowed: BSON strings carry a
// length). Pure ASCII, the common case, is checked eight bytes at a time, inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace store {

// valid_utf8 of a text whose first byte is not ASCII.
bool valid_utf8_past_ascii(const char* text, std::size_t length);

inline bool valid_utf8(const char* text, std::size_t length) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + at, sizeof word);
    if ((word & kHighBits) != 0) {
      break;
    }
  }
  while (at < length && static_cast<unsigned char>(text[at]) < 0x80) {
    ++at;
  }
  return at == length || valid_utf8_past_ascii(text + at, length - at);
}

}  // namespace store
