#include "platform/crypto/base58.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace crypto {
namespace {

constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::int8_t kNotInAlphabet = -1;

constexpr std::array<std::int8_t, 256> make_reverse_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kBase58Alphabet.size(); ++i) {
    table[static_cast<unsigned char>(kBase58Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr std::array<std::int8_t, 256> kReverse = make_reverse_table();

// The fixed-width forms hold a value in 32-bit limbs and move five base-58 digits per step:
// 58^5 is the largest power of 58 below 2^32, so a limb and a remainder fit in 64 bits.
constexpr std::size_t kStepDigits = 5;
constexpr std::uint32_t kStep = 58u * 58u * 58u * 58u * 58u;
// Encoding takes the bytes in 24-bit limbs, least significant first, and sums each limb times
// its weight 2^(24 k), written in base-58^5 chunks: a product stays below 2^54 and the sum of
// every limb's below 2^59, so no chunk overflows before the one carry pass.
constexpr std::size_t kEncodeLimbs = (base58_fixed_bytes + 2) / 3;
constexpr std::size_t kEncodeChunks = (base58_fixed_text + kStepDigits - 1) / kStepDigits;
using Weights = std::array<std::array<std::uint32_t, kEncodeChunks>, kEncodeLimbs>;

constexpr Weights make_weights() {
  Weights weights{};
  std::array<std::uint64_t, kEncodeChunks> power{1};
  for (std::size_t k = 0; k < kEncodeLimbs; ++k) {
    for (std::size_t j = 0; j < kEncodeChunks; ++j) {
      weights[k][j] = static_cast<std::uint32_t>(power[j]);
    }
    std::uint64_t carry = 0;
    for (std::uint64_t& chunk : power) {
      const std::uint64_t current = (chunk << 24) + carry;
      chunk = current % kStep;
      carry = current / kStep;
    }
  }
  return weights;
}

constexpr Weights kWeights = make_weights();

// Decoding takes ten digits per step into 64-bit limbs: 58^10 is below 2^59, so a limb times
// it plus a carry fits the 128-bit product. A text of n digits is below 58^n < 2^(5.86 n).
__extension__ using Product = unsigned __int128;
constexpr std::size_t kDecodeStepDigits = 10;
constexpr std::uint64_t kDecodeStep = std::uint64_t{kStep} * kStep;
constexpr std::size_t kDecodeLimbs = (base58_fixed_text * 586 / 100 + 63) / 64 + 1;

// The value of `count` digits from `text`, or kNotInAlphabet's mark in `bad`. Two halves of at
// most five digits each, which the processor works on side by side.
std::uint64_t digits_value(const char* text, std::size_t count, bool& bad) {
  const auto half = [&](const char* from, std::size_t n) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int8_t digit = kReverse[static_cast<unsigned char>(from[i])];
      bad |= digit == kNotInAlphabet;
      value = value * 58 + static_cast<std::uint8_t>(digit);
    }
    return value;
  };
  if (count <= kStepDigits) return half(text, count);
  const std::size_t low = count - kStepDigits;
  const std::uint64_t high_part = half(text, low);
  return high_part * kStep + half(text + low, kStepDigits);
}

}  // namespace

namespace {

// base58_encode_to for values of at most N bytes, every loop bound a constant, so that the
// compiler unrolls and vectorises the whole conversion for each width the records use. A
// shorter value is taken as N bytes with leading zeros, which only add leading zero digits.
template <std::size_t N>
std::size_t encode_width(ByteView bytes, std::span<char> out) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  std::array<std::uint8_t, N> value{};
  std::copy(bytes.begin(), bytes.end(), value.end() - static_cast<std::ptrdiff_t>(bytes.size()));

  constexpr std::size_t kLimbs = (N + 2) / 3;
  constexpr std::size_t kChunks = (base58_max_text_size(N) + kStepDigits - 1) / kStepDigits;
  std::array<std::uint64_t, kChunks + 1> sums{};
  for (std::size_t k = 0; k < kLimbs; ++k) {
    std::uint32_t limb = 0;
    for (std::size_t b = 0; b < 3 && 3 * k + b < N; ++b) {
      limb |= static_cast<std::uint32_t>(value[N - 1 - 3 * k - b]) << (8 * b);
    }
    for (std::size_t j = 0; j < kChunks; ++j) sums[j] += std::uint64_t{limb} * kWeights[k][j];
  }
  for (std::size_t j = 0; j < kChunks; ++j) {
    sums[j + 1] += sums[j] / kStep;
    sums[j] %= kStep;
  }

  // Digits, most significant first.
  std::array<std::uint8_t, kChunks * kStepDigits> digits;
  for (std::size_t j = 0; j < kChunks; ++j) {
    auto chunk = static_cast<std::uint32_t>(sums[j]);
    for (std::size_t d = 0; d < kStepDigits; ++d, chunk /= 58) {
      digits[digits.size() - 1 - j * kStepDigits - d] = static_cast<std::uint8_t>(chunk % 58);
    }
  }
  std::size_t at = 0;
  while (at < digits.size() && digits[at] == 0) ++at;

  std::fill_n(out.begin(), zeros, '1');
  std::size_t size = zeros;
  for (; at < digits.size(); ++at) out[size++] = kBase58Alphabet[digits[at]];
  return size;
}

}  // namespace

std::size_t base58_encode_to(ByteView bytes, std::span<char> out) {
  switch (bytes.size()) {
    case 34:  // a SHA-256 peer id multihash
      return encode_width<34>(bytes, out);
    case 35:  // an SS58 address with a one-byte version
      return encode_width<35>(bytes, out);
    case 36:  // an SS58 address with a two-byte version
      return encode_width<36>(bytes, out);
    case 38:  // an identity peer id multihash of an Ed25519 key
      return encode_width<38>(bytes, out);
    default:
      return encode_width<base58_fixed_bytes>(bytes, out);
  }
}

std::expected<std::size_t, Error> base58_decode_to(std::string_view text,
                                                   std::span<std::uint8_t> out) {
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;

  // The value in little-endian limbs, taking ten digits per step, a short step first.
  std::array<std::uint64_t, kDecodeLimbs> limbs{};
  std::size_t used = 0;
  bool bad = false;
  std::size_t at = ones;
  std::size_t step = (text.size() - ones) % kDecodeStepDigits;
  if (step == 0) step = kDecodeStepDigits;
  if (at < text.size()) {
    limbs[0] = digits_value(text.data() + at, step, bad);
    used = 1;
    at += step;
  }
  for (; at < text.size(); at += kDecodeStepDigits) {
    std::uint64_t carry = digits_value(text.data() + at, kDecodeStepDigits, bad);
    for (std::size_t i = 0; i < used; ++i) {
      const Product current = Product{limbs[i]} * kDecodeStep + carry;
      limbs[i] = static_cast<std::uint64_t>(current);
      carry = static_cast<std::uint64_t>(current >> 64);
    }
    if (carry != 0) limbs[used++] = carry;
  }
  if (bad) return std::unexpected(invalid_input(errors::kBase58BadCharacter));

  // Big-endian bytes: the top limb without its leading zero bytes, which are no part of the
  // value, then every other limb as one whole word.
  std::fill_n(out.begin(), ones, std::uint8_t{0});
  if (used == 0) return ones;
  const std::uint64_t top = limbs[used - 1];
  const std::size_t top_bytes = 8 - static_cast<std::size_t>(std::countl_zero(top)) / 8;
  std::uint8_t* write = out.data() + ones;
  for (std::size_t i = 0; i < top_bytes; ++i) {
    *write++ = static_cast<std::uint8_t>(top >> (8 * (top_bytes - 1 - i)));
  }
  for (std::size_t i = used - 1; i-- > 0; write += 8) {
    std::uint64_t limb = limbs[i];
    if constexpr (std::endian::native == std::endian::little) limb = std::byteswap(limb);
    std::memcpy(write, &limb, sizeof limb);
  }
  const std::size_t value_bytes = top_bytes + 8 * (used - 1);
  return ones + value_bytes;
}

std::string base58_encode(ByteView bytes) {
  if (bytes.size() > base58_fixed_bytes) return detail::base58_encode_general(bytes);
  std::array<char, base58_fixed_text> text;
  return std::string(text.data(), base58_encode_to(bytes, text));
}

std::expected<Bytes, Error> base58_decode(std::string_view text) {
  if (text.size() > base58_fixed_text) return detail::base58_decode_general(text);
  std::array<std::uint8_t, base58_fixed_text> bytes;
  auto size = base58_decode_to(text, bytes);
  if (!size) return std::unexpected(size.error());
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*size));
}

namespace detail {

std::string base58_encode_general(ByteView bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;

  // Base-58 digits, least significant first; log(256)/log(58) < 1.38.
  std::vector<std::uint8_t> digits;
  digits.reserve((bytes.size() - zeros) * 138 / 100 + 1);
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = bytes[i];
    for (std::uint8_t& d : digits) {
      carry += static_cast<unsigned>(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry != 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }

  std::string text(zeros, '1');
  text.reserve(zeros + digits.size());
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) text.push_back(kBase58Alphabet[*it]);
  return text;
}

std::expected<Bytes, Error> base58_decode_general(std::string_view text) {
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;

  // Bytes, least significant first; log(58)/log(256) < 0.74.
  Bytes value;
  value.reserve((text.size() - ones) * 74 / 100 + 1);
  for (std::size_t i = ones; i < text.size(); ++i) {
    std::int8_t digit = kReverse[static_cast<unsigned char>(text[i])];
    if (digit == kNotInAlphabet) {
      return std::unexpected(invalid_input(errors::kBase58BadCharacter));
    }
    auto carry = static_cast<unsigned>(digit);
    for (std::uint8_t& b : value) {
      carry += static_cast<unsigned>(b) * 58;
      b = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry != 0) {
      value.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }

  Bytes bytes(ones, 0);
  bytes.insert(bytes.end(), value.rbegin(), value.rend());
  return bytes;
}

}  // namespace detail
}  // namespace crypto
