#include "platform/crypto/ed25519.hpp"

#include <openssl/err.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>

#include "platform/crypto/openssl_failure.hpp"
#include "platform/crypto/openssl_handles.hpp"
#include "platform/crypto/random.hpp"
#include "platform/crypto/wipe.hpp"

namespace crypto {
namespace {

static_assert(crypto_sign_SEEDBYTES == sizeof(Ed25519Seed));
static_assert(crypto_sign_PUBLICKEYBYTES == sizeof(Ed25519PublicKey));
static_assert(crypto_sign_BYTES == sizeof(Ed25519Signature));

// libsodium wants sodium_init before its first use; the first caller runs it, the others wait.
void start_sodium() {
  static const bool started = sodium_init() >= 0;
  if (!started) {
    std::fputs("crypto: libsodium could not start\n", stderr);
    std::abort();
  }
}

// libsodium reads messages through memcpy, which wants a pointer even for no bytes.
const std::uint8_t* message_bytes(ByteView message) {
  static constexpr std::uint8_t kNone = 0;
  return message.empty() ? &kNone : message.data();
}

}  // namespace

struct Ed25519KeyPair::SecretKey {
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> bytes{};

  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey() { wipe(bytes); }
};

Ed25519KeyPair::Ed25519KeyPair(std::unique_ptr<SecretKey> secret,
                               const Ed25519PublicKey& public_key)
    : secret_(std::move(secret)), public_key_(public_key) {}

Ed25519KeyPair::Ed25519KeyPair(Ed25519KeyPair&&) noexcept = default;
Ed25519KeyPair& Ed25519KeyPair::operator=(Ed25519KeyPair&&) noexcept = default;
Ed25519KeyPair::~Ed25519KeyPair() = default;

Ed25519KeyPair Ed25519KeyPair::from_seed(const Ed25519Seed& seed) {
  start_sodium();
  auto secret = std::make_unique<SecretKey>();
  Ed25519PublicKey public_key{};
  // Always 0: any 32 bytes are a seed.
  crypto_sign_seed_keypair(public_key.data(), secret->bytes.data(), seed.data());
  return Ed25519KeyPair(std::move(secret), public_key);
}

Ed25519KeyPair Ed25519KeyPair::generate() {
  Ed25519Seed seed{};
  fill_random(seed);
  Ed25519KeyPair pair = from_seed(seed);
  wipe(seed);
  return pair;
}

Ed25519Signature Ed25519KeyPair::sign(ByteView message) const {
  Ed25519Signature signature{};
  // Always 0 for a detached signature.
  crypto_sign_detached(signature.data(), nullptr, message_bytes(message), message.size(),
                       secret_->bytes.data());
  return signature;
}

bool ed25519_verify(const Ed25519PublicKey& public_key, ByteView message,
                    const Ed25519Signature& signature) {
  return detail::ed25519_verify_sodium(public_key, message, signature) ||
         detail::ed25519_verify_openssl(public_key, message, signature);
}

namespace detail {

bool ed25519_verify_sodium(const Ed25519PublicKey& public_key, ByteView message,
                           const Ed25519Signature& signature) {
  start_sodium();
  return crypto_sign_verify_detached(signature.data(), message_bytes(message), message.size(),
                                     public_key.data()) == 0;
}

Ed25519Signature ed25519_sign_openssl(const Ed25519Seed& seed, ByteView message) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  DigestContextPtr context(EVP_MD_CTX_new());
  Ed25519Signature signature{};
  std::size_t length = signature.size();
  // Ed25519 is used without a separate digest: both the digest and the properties are null.
  if (!key || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
          1 ||
      length != signature.size()) {
    abort_on_openssl_failure("ed25519_sign_openssl");
  }
  return signature;
}

bool ed25519_verify_openssl(const Ed25519PublicKey& public_key, ByteView message,
                            const Ed25519Signature& signature) {
  PkeyPtr key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  DigestContextPtr context(EVP_MD_CTX_new());
  if (!context) abort_on_openssl_failure("ed25519_verify_openssl");
  const bool valid =
      key != nullptr &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                       message.size()) == 1;
  // A refused signature leaves OpenSSL's reasons on this thread's queue; nobody reads them.
  if (!valid) ERR_clear_error();
  return valid;
}

}  // namespace detail
}  // namespace crypto
