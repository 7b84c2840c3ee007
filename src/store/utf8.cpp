/*
 * Has libbson check a text from its first non-ASCII byte onward, NULs allowed.
 */
#include "src/store/utf8.hpp"

#include <bson/bson.h>

namespace store {

bool valid_utf8_past_ascii(const char* text, std::size_t length) {
  return bson_utf8_validate(text, length, true);
}

}  // namespace store
