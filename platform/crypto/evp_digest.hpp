// Internal: one-shot digests through OpenSSL's EVP interface.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>

#include "platform/crypto/bytes.hpp"
#include "platform/crypto/openssl_failure.hpp"

namespace crypto::detail {

// `md` must produce exactly N bytes.
template <std::size_t N>
std::array<std::uint8_t, N> evp_digest(const EVP_MD* md, ByteView data, const char* name) {
  std::array<std::uint8_t, N> out{};
  unsigned int length = 0;
  if (md == nullptr ||
      EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1 || length != N) {
    abort_on_openssl_failure(name);
  }
  return out;
}

}  // namespace crypto::detail
