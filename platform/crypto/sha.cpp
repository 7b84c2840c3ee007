#include "platform/crypto/sha.hpp"

#include "platform/crypto/evp_digest.hpp"
#include "platform/crypto/hex.hpp"

namespace crypto {

Sha256Digest sha256(ByteView data) {
  return detail::evp_digest<32>(EVP_sha256(), data, "sha256");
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
  return detail::evp_digest<64>(EVP_sha512(), data, "sha512");
}
Sha512Digest sha512(std::string_view text) {
  return sha512(bytes_of(text));
}

}  // namespace crypto
