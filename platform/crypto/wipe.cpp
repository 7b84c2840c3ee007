/*
 * Clears secret bytes through OpenSSL's cleanse, whose writes survive optimisation.
 */
#include "platform/crypto/wipe.hpp"

#include <openssl/crypto.h>

namespace crypto {

void wipe(std::span<std::uint8_t> secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace crypto
