// Cryptographically secure random bytes from OpenSSL's generator, which keeps one instance per
// thread and seeds it from the operating system.
//
// Thread safety: callable from any thread. When the generator cannot be seeded the process aborts
// rather than hand out predictable bytes.
#pragma once

#include <cstdint>
#include <span>

namespace crypto {

void fill_random(std::span<std::uint8_t> out);

}  // namespace crypto
