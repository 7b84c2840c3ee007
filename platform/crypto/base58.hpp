// Base58 text of bytes in the Bitcoin alphabet
// "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz", with no prefix or checksum.
// Each leading zero byte is written as one '1', so the text round-trips byte for byte.
//
// Thread safety: pure functions. Cost is quadratic in the length; meant for keys, ids and
// addresses, not bulk data.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/crypto/bytes.hpp"
#include "platform/crypto/errors.hpp"

namespace crypto {

std::string base58_encode(ByteView bytes);

// An empty text gives no bytes. Fails (kInvalidInput) with errors::kBase58BadCharacter for any
// character outside the alphabet (0, O, I, l, whitespace, non-ASCII).
std::expected<Bytes, Error> base58_decode(std::string_view text);

}  // namespace crypto
