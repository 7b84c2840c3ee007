// BLAKE2b with a 64-byte digest and no key (OpenSSL).
//
// Thread safety: a pure function; it aborts only when the process runs out of memory.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "platform/crypto/bytes.hpp"

namespace crypto {

using Blake2b512Digest = std::array<std::uint8_t, 64>;

Blake2b512Digest blake2b_512(ByteView data);
// The digest of the concatenation of `pieces`, without joining them first.
Blake2b512Digest blake2b_512(std::initializer_list<ByteView> pieces);

}  // namespace crypto
