// Ed25519 key pairs, pure signatures and verification (RFC 8032).
//
// Signing and the check of a valid signature run in libsodium, whose curve arithmetic takes
// about half the time of OpenSSL's (on long messages the hashing, slower in libsodium, evens it
// out). What verification accepts is exactly what OpenSSL accepts: libsodium refuses a few
// inputs OpenSSL takes (public keys and signature points of small order, key encodings at or
// above the field prime), so a signature libsodium refuses for one of these, told from its
// bytes, is checked again by OpenSSL, whose answer stands; otherwise the two agree (both require
// S < L, decode the key alike and compare the encoding of the point they compute with the
// signature's R, without the cofactor), and a wrong signature costs libsodium's check alone.
//
// Thread safety: a key pair is immutable after construction; sign() may run on many threads at
// once, and so may ed25519_verify. Failures that no input can cause (memory exhaustion, a
// library that cannot start) abort.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/crypto/bytes.hpp"

namespace crypto {

using Ed25519Seed = std::array<std::uint8_t, 32>;  // the RFC 8032 private key
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

class Ed25519KeyPair {
 public:
  // The pair whose private key is `seed`. The seed is kept only inside the pair's secret key,
  // which is wiped when the pair goes away and is never printed.
  static Ed25519KeyPair from_seed(const Ed25519Seed& seed);
  // A pair from 32 fresh secure random bytes.
  static Ed25519KeyPair generate();

  Ed25519KeyPair(Ed25519KeyPair&&) noexcept;
  Ed25519KeyPair& operator=(Ed25519KeyPair&&) noexcept;
  Ed25519KeyPair(const Ed25519KeyPair&) = delete;
  Ed25519KeyPair& operator=(const Ed25519KeyPair&) = delete;
  ~Ed25519KeyPair();

  const Ed25519PublicKey& public_key() const { return public_key_; }

  // Deterministic: the same pair and message always give the same signature.
  Ed25519Signature sign(ByteView message) const;

 private:
  // The seed followed by the public key, as libsodium signs with it, wiped when destroyed. It
  // lives in one place on the heap, so that moving a pair leaves no copy behind.
  struct SecretKey;

  Ed25519KeyPair(std::unique_ptr<SecretKey> secret, const Ed25519PublicKey& public_key);

  std::unique_ptr<SecretKey> secret_;
  Ed25519PublicKey public_key_;
};

// True when `signature` is a valid signature of `message` under `public_key`; false for a wrong
// signature and for key bytes that are no valid curve point.
bool ed25519_verify(const Ed25519PublicKey& public_key, ByteView message,
                    const Ed25519Signature& signature);

namespace detail {
// OpenSSL's signature and check: the answer ed25519_verify gives where libsodium refuses, and the
// reference both public operations are tested, fuzzed and measured against.
Ed25519Signature ed25519_sign_openssl(const Ed25519Seed& seed, ByteView message);
bool ed25519_verify_openssl(const Ed25519PublicKey& public_key, ByteView message,
                            const Ed25519Signature& signature);
// libsodium's check alone, which refuses more than OpenSSL's (see above).
bool ed25519_verify_sodium(const Ed25519PublicKey& public_key, ByteView message,
                           const Ed25519Signature& signature);
}  // namespace detail

}  // namespace crypto
