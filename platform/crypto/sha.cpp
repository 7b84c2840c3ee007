#include "platform/crypto/sha.hpp"

#include <openssl/evp.h>

#include "platform/crypto/hex.hpp"
#include "platform/crypto/openssl_failure.hpp"

namespace crypto {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, ByteView data, const char* name) {
  std::array<std::uint8_t, N> out{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1 || length != N) {
    detail::abort_on_openssl_failure(name);
  }
  return out;
}

}  // namespace

Sha256Digest sha256(ByteView data) {
  return digest<32>(EVP_sha256(), data, "sha256");
}
Sha256Digest sha256(std::string_view text) {
  return sha256(bytes_of(text));
}

std::string sha256_hex(ByteView data) {
  return hex_encode(sha256(data));
}
std::string sha256_hex(std::string_view text) {
  return sha256_hex(bytes_of(text));
}

Sha512Digest sha512(ByteView data) {
  return digest<64>(EVP_sha512(), data, "sha512");
}
Sha512Digest sha512(std::string_view text) {
  return sha512(bytes_of(text));
}

}  // namespace crypto
