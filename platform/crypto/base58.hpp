// Base58 text of bytes in the Bitcoin alphabet
// "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz", with no prefix or checksum.
// Each leading zero byte is written as one '1', so the text round-trips byte for byte.
//
// Thread safety: pure functions. Cost is quadratic in the length (64,000 characters take about a
// second): meant for keys, ids and addresses, not bulk data. A reader of text from elsewhere
// refuses anything longer than base58_max_text_size of its longest form before decoding it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/crypto/bytes.hpp"
#include "platform/crypto/errors.hpp"

namespace crypto {

std::string base58_encode(ByteView bytes);

// The length of the longest text of `byte_count` bytes, ceil(byte_count * log(256) / log(58)):
// exact below 3000 bytes, never less beyond.
constexpr std::size_t base58_max_text_size(std::size_t byte_count) {
  return (byte_count * 13'656'583 + 9'999'999) / 10'000'000;
}

// An empty text gives no bytes. Fails (kInvalidInput) with errors::kBase58BadCharacter for any
// character outside the alphabet (0, O, I, l, whitespace, non-ASCII).
std::expected<Bytes, Error> base58_decode(std::string_view text);

}  // namespace crypto
