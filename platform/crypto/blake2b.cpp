#include "platform/crypto/blake2b.hpp"

#include "platform/crypto/evp_digest.hpp"

namespace crypto {

Blake2b512Digest blake2b_512(ByteView data) {
  return detail::evp_digest<64>(EVP_blake2b512(), data, "blake2b512");
}

}  // namespace crypto
