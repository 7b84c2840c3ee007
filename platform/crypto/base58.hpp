// Base58 text of bytes in the Bitcoin alphabet
// "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz", with no prefix or checksum.
// Each leading zero byte is written as one '1', so the text round-trips byte for byte.
//
// Thread safety: pure functions. Values up to base58_fixed_bytes (every key, peer id and address
// this system writes) go through fixed-width arithmetic on the stack, five base-58 digits per
// 32-bit step, allocating nothing in the _to forms. Longer values take the general loop, whose
// cost is quadratic in the length (64,000 characters take about a second): meant for keys, ids
// and addresses, not bulk data. A reader of text from elsewhere refuses anything longer than
// base58_max_text_size of its longest form before decoding it.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypto/bytes.hpp"
#include "platform/crypto/errors.hpp"

namespace crypto {

// The length of the longest text of `byte_count` bytes, ceil(byte_count * log(256) / log(58)):
// exact below 3000 bytes, never less beyond.
constexpr std::size_t base58_max_text_size(std::size_t byte_count) {
  return (byte_count * 13'656'583 + 9'999'999) / 10'000'000;
}

// The longest value the fixed-width forms take: a peer id's longest multihash (a one-byte code,
// a one-byte length and 64 digest bytes), and the longest text of that many bytes.
inline constexpr std::size_t base58_fixed_bytes = 66;
inline constexpr std::size_t base58_fixed_text = base58_max_text_size(base58_fixed_bytes);

std::string base58_encode(ByteView bytes);

// An empty text gives no bytes. Fails (kInvalidInput) with errors::kBase58BadCharacter for any
// character outside the alphabet (0, O, I, l, whitespace, non-ASCII).
std::expected<Bytes, Error> base58_decode(std::string_view text);

// base58_encode into `out`, returning the length of the text.
// REQUIRES: bytes.size() <= base58_fixed_bytes, out.size() >= base58_max_text_size(bytes.size()).
std::size_t base58_encode_to(ByteView bytes, std::span<char> out);

// base58_decode into `out`, returning the number of bytes; a text never gives more bytes than
// it has characters. REQUIRES: text.size() <= base58_fixed_text, out.size() >= text.size().
std::expected<std::size_t, Error> base58_decode_to(std::string_view text,
                                                   std::span<std::uint8_t> out);

namespace detail {
// The general loops, one byte or one digit at a time, for values of any size: what the public
// functions use beyond the fixed width, and the reference the fixed-width forms are fuzzed
// against.
std::string base58_encode_general(ByteView bytes);
std::expected<Bytes, Error> base58_decode_general(std::string_view text);
}  // namespace detail

}  // namespace crypto
