// Ed25519 key pairs, pure signatures and verification (RFC 8032; OpenSSL).
//
// Thread safety: a key pair is immutable after construction; sign() may run on many threads at
// once, and so may ed25519_verify (each thread keeps its own few parsed keys). Failures inside
// OpenSSL that no input can cause (memory exhaustion) abort.
#pragma once

#include <array>
#include <cstdint>

#include "platform/crypto/bytes.hpp"
#include "platform/crypto/openssl_handles.hpp"

namespace crypto {

using Ed25519Seed = std::array<std::uint8_t, 32>;  // the RFC 8032 private key
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

class Ed25519KeyPair {
 public:
  // The pair whose private key is `seed`. The seed is not kept beyond OpenSSL's own key object.
  static Ed25519KeyPair from_seed(const Ed25519Seed& seed);
  // A pair from 32 fresh secure random bytes.
  static Ed25519KeyPair generate();

  Ed25519KeyPair(Ed25519KeyPair&&) noexcept = default;
  Ed25519KeyPair& operator=(Ed25519KeyPair&&) noexcept = default;
  Ed25519KeyPair(const Ed25519KeyPair&) = delete;
  Ed25519KeyPair& operator=(const Ed25519KeyPair&) = delete;

  const Ed25519PublicKey& public_key() const { return public_key_; }

  // Deterministic: the same pair and message always give the same signature.
  Ed25519Signature sign(ByteView message) const;

 private:
  Ed25519KeyPair(PkeyPtr key, const Ed25519PublicKey& public_key)
      : key_(std::move(key)), public_key_(public_key) {}

  PkeyPtr key_;
  Ed25519PublicKey public_key_;
};

// True when `signature` is a valid signature of `message` under `public_key`; false for a wrong
// signature and for key bytes that are no valid curve point.
bool ed25519_verify(const Ed25519PublicKey& public_key, ByteView message,
                    const Ed25519Signature& signature);

}  // namespace crypto
