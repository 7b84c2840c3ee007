// Internal: what the crypto library does when OpenSSL fails where only resource exhaustion can
// make it fail.
#pragma once

namespace crypto::detail {

// Prints OpenSSL's error queue to stderr with `what`, then aborts.
[[noreturn]] void abort_on_openssl_failure(const char* what);

}  // namespace crypto::detail
