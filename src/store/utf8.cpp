#include "src/store/utf8.hpp"

#include <bson/bson.h>

#include <cstdint>
#include <cstring>

namespace store {

bool valid_utf8(const char* text, std::size_t length) {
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
  return at == length || bson_utf8_validate(text + at, length - at, true);
}

}  // namespace store
