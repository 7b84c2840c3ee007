// Strict UTF-8 validation of stored texts and keys (NUL bytes allowed: BSON strings carry a
// length). Pure ASCII, the common case, is checked eight bytes at a time.
#pragma once

#include <cstddef>

namespace store {

bool valid_utf8(const char* text, std::size_t length);

}  // namespace store
