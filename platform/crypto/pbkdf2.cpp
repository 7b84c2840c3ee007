#include "platform/crypto/pbkdf2.hpp"

#include <openssl/evp.h>

#include <climits>

#include "platform/crypto/openssl_failure.hpp"

namespace crypto {

Bytes pbkdf2_hmac_sha512(ByteView password, ByteView salt, std::uint32_t iterations,
                         std::size_t length) {
  constexpr std::size_t kIntLimit = INT_MAX;
  if (iterations == 0 || iterations > kIntLimit || password.size() > kIntLimit ||
      salt.size() > kIntLimit || length > kIntLimit) {
    detail::abort_on_openssl_failure("pbkdf2_hmac_sha512 (argument out of range)");
  }
  Bytes out(length);
  // OpenSSL takes the password as char*; the bytes are used as they are.
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                        static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha512(),
                        static_cast<int>(length), out.data()) != 1) {
    detail::abort_on_openssl_failure("pbkdf2_hmac_sha512");
  }
  return out;
}

}  // namespace crypto
