// SHA-256 and SHA-512 digests (OpenSSL).
//
// Thread safety: pure functions. Hashing in-memory data cannot fail short of the process running
// out of memory, which aborts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crypto/bytes.hpp"

namespace crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;

Sha256Digest sha256(ByteView data);
Sha256Digest sha256(std::string_view text);

// The SHA-256 digest as 64 lowercase hexadecimal characters.
std::string sha256_hex(ByteView data);
std::string sha256_hex(std::string_view text);

Sha512Digest sha512(ByteView data);
Sha512Digest sha512(std::string_view text);

}  // namespace crypto
