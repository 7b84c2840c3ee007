// Our one-block BLAKE2b-512 against OpenSSL's: the input, cut into up to eight pieces of at most
// one block (the first byte says where), hashed side by side by blake2b_512_blocks and by every
// variant of it this processor runs, each piece alone, and the input whole, must give OpenSSL's
// digests.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/crypto/blake2b.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const crypto::ByteView input(data, size);
  if (crypto::blake2b_512(input) != crypto::detail::blake2b_512_openssl({input})) std::abort();
  if (size == 0) return 0;
  const std::size_t piece_size = data[0] % (crypto::kBlake2bBlockSize + 1);
  std::array<crypto::ByteView, crypto::kBlake2bLanes> pieces;
  std::size_t count = 0;
  for (std::size_t at = 1; at < size && count < pieces.size();
       at += std::max<std::size_t>(piece_size, 1)) {
    pieces[count++] = input.subspan(at, std::min(piece_size, size - at));
  }
  std::array<crypto::Blake2b512Digest, crypto::kBlake2bLanes> digests{};
  crypto::blake2b_512_blocks(std::span(pieces).first(count), digests);
  for (std::size_t i = 0; i < count; ++i) {
    if (digests[i] != crypto::detail::blake2b_512_openssl({pieces[i]})) std::abort();
    if (crypto::blake2b_512(pieces[i]) != digests[i]) std::abort();
  }
  for (const crypto::detail::Blake2bBlocksVariant& variant :
       crypto::detail::blake2b_512_blocks_variants()) {
    std::array<crypto::Blake2b512Digest, crypto::kBlake2bLanes> lanes{};
    variant.hash(std::span(pieces).first(count), lanes);
    if (!std::equal(lanes.begin(), lanes.begin() + static_cast<std::ptrdiff_t>(count),
                    digests.begin()))
      std::abort();
  }
  return 0;
}
