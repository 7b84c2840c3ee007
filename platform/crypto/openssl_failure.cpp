#include "platform/crypto/openssl_failure.hpp"

#include <openssl/err.h>

#include <cstdio>
#include <cstdlib>

namespace crypto::detail {

void abort_on_openssl_failure(const char* what) {
  std::fprintf(stderr, "OpenSSL failed in %s\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

}  // namespace crypto::detail
