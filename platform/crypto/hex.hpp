// Hexadecimal text of bytes.
//
// Thread safety: pure functions.
#pragma once

#include <expected>
#include <span>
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

// hex_encode into `out`. REQUIRES: out.size() == 2 * bytes.size().
void hex_encode_to(ByteView bytes, std::span<char> out);

// hex_decode of a text whose length is known to be even, into `out`; fails (kInvalidInput) with
// errors::kHexBadDigit. REQUIRES: text.size() == 2 * out.size().
std::expected<void, Error> hex_decode_to(std::string_view text, std::span<std::uint8_t> out);

}  // namespace crypto
