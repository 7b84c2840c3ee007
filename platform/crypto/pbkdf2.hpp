// PBKDF2 with HMAC-SHA-512 as the pseudo-random function (RFC 8018; OpenSSL).
//
// Thread safety: a pure function; it aborts only when the process runs out of memory.
#pragma once

#include <cstdint>

#include "platform/crypto/bytes.hpp"

namespace crypto {

// `length` bytes stretched from `password` and `salt` over `iterations` rounds.
// REQUIRES: iterations >= 1; password, salt and length each below 2^31 bytes.
Bytes pbkdf2_hmac_sha512(ByteView password, ByteView salt, std::uint32_t iterations,
                         std::size_t length);

}  // namespace crypto
