// Hexadecimal text of bytes.
//
// Thread safety: pure functions.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/crypto/bytes.hpp"
#include "platform/crypto/errors.hpp"

namespace crypto {

// Two lowercase digits per byte, first the high four bits; no prefix.
std::string hex_encode(ByteView bytes);

// Reads digit pairs 0-9, a-f, A-F (no prefix, no separators). An empty text gives no bytes.
// Fails (kInvalidInput) with errors::kHexOddLength or errors::kHexBadDigit.
std::expected<Bytes, Error> hex_decode(std::string_view text);

}  // namespace crypto
