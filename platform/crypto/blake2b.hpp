// BLAKE2b with a 64-byte digest and no key.
//
// Inputs of at most one compression block (128 bytes: every SS58 checksum) are hashed by a
// compression function of our own, which skips the digest context, the parameter block and the
// cleansing that a general digest call costs, and which can hash several such inputs side by
// side in the lanes of the vector unit; longer inputs go through OpenSSL.
//
// Thread safety: pure functions; they abort only when the process runs out of memory.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/crypto/bytes.hpp"

namespace crypto {

using Blake2b512Digest = std::array<std::uint8_t, 64>;

// The longest input of blake2b_512_blocks, and how many inputs it hashes side by side.
inline constexpr std::size_t kBlake2bBlockSize = 128;
inline constexpr std::size_t kBlake2bLanes = 8;

Blake2b512Digest blake2b_512(ByteView data);
// The digest of the concatenation of `pieces`, without joining them first.
Blake2b512Digest blake2b_512(std::initializer_list<ByteView> pieces);

// The digests of `inputs`, each at most kBlake2bBlockSize bytes, into `out`: as many as there
// are inputs, at most kBlake2bLanes of them, hashed side by side by the first of
// detail::blake2b_512_blocks_variants() (a single input is hashed alone).
// REQUIRES: inputs.size() <= kBlake2bLanes, out.size() >= inputs.size(), every input at most
// kBlake2bBlockSize bytes.
void blake2b_512_blocks(std::span<const ByteView> inputs, std::span<Blake2b512Digest> out);

namespace detail {
// One build of blake2b_512_blocks' side-by-side hashing, compiled for one vector unit: "avx512f",
// "avx2", or "portable", which runs on every processor. Each hashes every input in lanes, a
// single one included, under blake2b_512_blocks' REQUIRES.
struct Blake2bBlocksVariant {
  std::string_view name;
  void (*hash)(std::span<const ByteView> inputs, std::span<Blake2b512Digest> out);
};

// The variants this processor runs, widest first, "portable" always last. The processor's
// features are read on the first call, never before main, so no loader or sanitizer start-up
// runs code built for a vector unit it may lack.
std::span<const Blake2bBlocksVariant> blake2b_512_blocks_variants();

// OpenSSL's BLAKE2b-512: what the public functions use beyond one block, and the reference the
// one-block forms are tested and fuzzed against.
Blake2b512Digest blake2b_512_openssl(std::initializer_list<ByteView> pieces);
}  // namespace detail

}  // namespace crypto
