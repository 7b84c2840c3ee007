#include "platform/crypto/ed25519.hpp"

#include <openssl/err.h>

#include "platform/crypto/openssl_failure.hpp"
#include "platform/crypto/random.hpp"
#include "platform/crypto/wipe.hpp"

namespace crypto {
namespace {

DigestContextPtr new_digest_context(const char* what) {
  DigestContextPtr context(EVP_MD_CTX_new());
  if (!context) detail::abort_on_openssl_failure(what);
  return context;
}

// Verifying sets a context up anew each time; one per thread is reset and reused rather than
// allocated per call. (Signing keeps its own: a reused one would hold the private key past the
// pair's life.)
EVP_MD_CTX* thread_digest_context(const char* what) {
  thread_local const DigestContextPtr context(EVP_MD_CTX_new());
  if (!context) detail::abort_on_openssl_failure(what);
  EVP_MD_CTX_reset(context.get());
  return context.get();
}

// Messages to verify come from few signers, and building OpenSSL's key object costs about a
// twentieth of the check: each thread keeps the last few it built, replaced in turn, so no
// thread ever shares one and a stream of new keys holds no more than kCachedKeys per thread.
constexpr std::size_t kCachedKeys = 16;

struct CachedKey {
  Ed25519PublicKey bytes{};
  PkeyPtr key;
};

EVP_PKEY* public_key_object(const Ed25519PublicKey& public_key) {
  thread_local std::array<CachedKey, kCachedKeys> cache;
  thread_local std::size_t next = 0;
  for (const CachedKey& entry : cache) {
    if (entry.key && entry.bytes == public_key) return entry.key.get();
  }
  PkeyPtr key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!key) return nullptr;
  CachedKey& slot = cache[next];
  next = (next + 1) % kCachedKeys;
  slot.bytes = public_key;
  slot.key = std::move(key);
  return slot.key.get();
}

}  // namespace

Ed25519KeyPair Ed25519KeyPair::from_seed(const Ed25519Seed& seed) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) detail::abort_on_openssl_failure("Ed25519KeyPair::from_seed");
  Ed25519PublicKey public_key{};
  std::size_t length = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) != 1 ||
      length != public_key.size()) {
    detail::abort_on_openssl_failure("Ed25519KeyPair::from_seed (public key)");
  }
  return Ed25519KeyPair(std::move(key), public_key);
}

Ed25519KeyPair Ed25519KeyPair::generate() {
  Ed25519Seed seed{};
  fill_random(seed);
  Ed25519KeyPair pair = from_seed(seed);
  wipe(seed);
  return pair;
}

Ed25519Signature Ed25519KeyPair::sign(ByteView message) const {
  DigestContextPtr context = new_digest_context("Ed25519KeyPair::sign");
  Ed25519Signature signature{};
  std::size_t length = signature.size();
  // Ed25519 is used without a separate digest: both the digest and the properties are null.
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
          1 ||
      length != signature.size()) {
    detail::abort_on_openssl_failure("Ed25519KeyPair::sign");
  }
  return signature;
}

bool ed25519_verify(const Ed25519PublicKey& public_key, ByteView message,
                    const Ed25519Signature& signature) {
  EVP_PKEY* key = public_key_object(public_key);
  EVP_MD_CTX* context = thread_digest_context("ed25519_verify");
  bool valid = key != nullptr &&
               EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
               EVP_DigestVerify(context, signature.data(), signature.size(), message.data(),
                                message.size()) == 1;
  // A refused signature leaves OpenSSL's reasons on this thread's queue; nobody reads them.
  if (!valid) ERR_clear_error();
  return valid;
}

}  // namespace crypto
