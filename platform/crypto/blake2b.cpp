#include "platform/crypto/blake2b.hpp"

#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/crypto/evp_digest.hpp"

namespace crypto {
namespace {

constexpr std::uint64_t kIv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                  0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                  0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// The message word order of each of the twelve rounds.
constexpr std::uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// The first word of the parameter block: a 64-byte digest, no key, fanout 1, depth 1.
constexpr std::uint64_t kParameterWord = 0x01010040;

constexpr std::size_t kWords = kBlake2bBlockSize / 8;

// The compression is written once over a word type W: std::uint64_t for one input, or Lanes,
// a vector of one word per input, for several inputs side by side. Everything it calls is
// inlined, so each variant of the side-by-side hashing, a function compiled for one vector unit,
// compiles all of it for that unit.
using Lanes = std::uint64_t __attribute__((vector_size(8 * kBlake2bLanes)));

template <int N, class W>
[[gnu::always_inline]] inline void rotate_right(W& x) {
  x = (x >> N) | (x << (64 - N));
}

template <class W>
[[gnu::always_inline]] inline void mix(W& a, W& b, W& c, W& d, const W& x, const W& y) {
  a = a + b + x;
  d ^= a;
  rotate_right<32>(d);
  c = c + d;
  b ^= c;
  rotate_right<24>(b);
  a = a + b + y;
  d ^= a;
  rotate_right<16>(d);
  c = c + d;
  b ^= c;
  rotate_right<63>(b);
}

template <std::size_t R, class W>
[[gnu::always_inline]] inline void mix_round(W (&v)[16], const W (&m)[kWords]) {
  constexpr const std::uint8_t* s = kSigma[R];
  mix(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
  mix(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
  mix(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
  mix(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
  mix(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
  mix(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
  mix(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
  mix(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

template <class W, std::size_t... R>
[[gnu::always_inline]] inline void mix_rounds(W (&v)[16], const W (&m)[kWords],
                                              std::index_sequence<R...>) {
  (mix_round<R>(v, m), ...);
}

// The digest words `h` of a message of `length` bytes that fits one block, `m` (its words, zero
// past its end): the block is the first and the last, so it is compressed once, with the final
// flag set.
template <class W>
[[gnu::always_inline]] inline void hash_one_block(const W (&m)[kWords], const W& length,
                                                  W (&h)[8]) {
  W v[16];
  for (std::size_t i = 0; i < 8; ++i) {
    h[i] = W{} + kIv[i];
    v[i + 8] = W{} + kIv[i];
  }
  h[0] ^= W{} + kParameterWord;
  for (std::size_t i = 0; i < 8; ++i) v[i] = h[i];
  v[12] ^= length;
  v[14] = ~v[14];
  mix_rounds(v, m, std::make_index_sequence<12>{});
  for (std::size_t i = 0; i < 8; ++i) h[i] ^= v[i] ^ v[i + 8];
}

// Words are little-endian.
[[gnu::always_inline]] inline std::uint64_t load_word(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (std::size_t i = 0; i < 8; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  }
  return word;
}

[[gnu::always_inline]] inline void store_word(std::uint64_t word, std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &word, sizeof word);
  } else {
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
  }
}

std::size_t total_size(std::initializer_list<ByteView> pieces) {
  std::size_t size = 0;
  for (ByteView piece : pieces) size += piece.size();
  return size;
}

Blake2b512Digest hash_short(std::initializer_list<ByteView> pieces, std::size_t size) {
  std::uint8_t block[kBlake2bBlockSize] = {};
  std::size_t at = 0;
  for (ByteView piece : pieces) {
    if (!piece.empty()) std::memcpy(block + at, piece.data(), piece.size());
    at += piece.size();
  }
  std::uint64_t m[kWords];
  for (std::size_t w = 0; w < kWords; ++w) m[w] = load_word(block + 8 * w);
  std::uint64_t h[8];
  hash_one_block(m, std::uint64_t{size}, h);
  Blake2b512Digest digest;
  for (std::size_t i = 0; i < 8; ++i) store_word(h[i], digest.data() + 8 * i);
  return digest;
}

// Inputs side by side, one per lane: the body of every variant, compiled into each for its unit.
[[gnu::always_inline]] inline void hash_in_lanes(std::span<const ByteView> inputs,
                                                 std::span<Blake2b512Digest> out) {
  // Word w of every lane side by side, moved into the vectors whole rather than lane by lane;
  // the words past every input stay zero.
  alignas(Lanes) std::uint64_t words[kWords][kBlake2bLanes] = {};
  alignas(Lanes) std::uint64_t lengths[kBlake2bLanes] = {};
  for (std::size_t lane = 0; lane < inputs.size(); ++lane) {
    const ByteView input = inputs[lane];
    const std::size_t whole = input.size() / 8;
    for (std::size_t w = 0; w < whole; ++w) words[w][lane] = load_word(input.data() + 8 * w);
    if (const std::size_t rest = input.size() % 8; rest != 0) {
      std::uint8_t last[8] = {};
      std::memcpy(last, input.data() + 8 * whole, rest);
      words[whole][lane] = load_word(last);
    }
    lengths[lane] = input.size();
  }
  Lanes m[kWords];
  std::memcpy(m, words, sizeof m);
  Lanes length;
  std::memcpy(&length, lengths, sizeof length);
  Lanes h[8];
  hash_one_block(m, length, h);
  alignas(Lanes) std::uint64_t digests[8][kBlake2bLanes];
  std::memcpy(digests, h, sizeof digests);
  for (std::size_t lane = 0; lane < inputs.size(); ++lane) {
    for (std::size_t i = 0; i < 8; ++i) store_word(digests[i][lane], out[lane].data() + 8 * i);
  }
}

[[gnu::target("avx512f")]] void hash_in_lanes_avx512f(std::span<const ByteView> inputs,
                                                      std::span<Blake2b512Digest> out) {
  hash_in_lanes(inputs, out);
}

[[gnu::target("avx2")]] void hash_in_lanes_avx2(std::span<const ByteView> inputs,
                                                std::span<Blake2b512Digest> out) {
  hash_in_lanes(inputs, out);
}

void hash_in_lanes_portable(std::span<const ByteView> inputs, std::span<Blake2b512Digest> out) {
  hash_in_lanes(inputs, out);
}

}  // namespace

Blake2b512Digest blake2b_512(std::initializer_list<ByteView> pieces) {
  const std::size_t size = total_size(pieces);
  if (size > kBlake2bBlockSize) return detail::blake2b_512_openssl(pieces);
  return hash_short(pieces, size);
}

Blake2b512Digest blake2b_512(ByteView data) {
  return blake2b_512({data});
}

void blake2b_512_blocks(std::span<const ByteView> inputs, std::span<Blake2b512Digest> out) {
  // One input alone takes no longer in one lane than in all of them.
  if (inputs.size() == 1) {
    out[0] = hash_short({inputs[0]}, inputs[0].size());
    return;
  }
  static const auto widest = detail::blake2b_512_blocks_variants().front().hash;
  widest(inputs, out);
}

namespace detail {

std::span<const Blake2bBlocksVariant> blake2b_512_blocks_variants() {
  static const std::vector<Blake2bBlocksVariant> runs_here = [] {
    // Start-up reads the processor's features before main; a call from another file's static
    // constructor may come first, and this makes the answer right there too.
    __builtin_cpu_init();
    std::vector<Blake2bBlocksVariant> variants;
    if (__builtin_cpu_supports("avx512f")) variants.push_back({"avx512f", hash_in_lanes_avx512f});
    if (__builtin_cpu_supports("avx2")) variants.push_back({"avx2", hash_in_lanes_avx2});
    variants.push_back({"portable", hash_in_lanes_portable});
    return variants;
  }();
  return runs_here;
}

Blake2b512Digest blake2b_512_openssl(std::initializer_list<ByteView> pieces) {
  return blake2b512_digest().hash<64>(pieces);
}

}  // namespace detail
}  // namespace crypto
