#include "platform/crypto/random.hpp"

#include <openssl/rand.h>

#include <climits>

#include "platform/crypto/openssl_failure.hpp"

namespace crypto {

void fill_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    std::size_t chunk = out.size() < INT_MAX ? out.size() : INT_MAX;
    if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
      detail::abort_on_openssl_failure("fill_random");
    }
    out = out.subspan(chunk);
  }
}

}  // namespace crypto
