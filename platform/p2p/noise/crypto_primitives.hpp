#pragma once
// The primitives of Noise_XX_25519_ChaChaPoly_SHA256 over OpenSSL 3: X25519, ChaCha20-Poly1305
// with Noise's nonce layout, and HKDF as the Noise framework defines it (HMAC-SHA256 chaining).
// SHA-256 itself comes from platform/crypto. Internal to this library; all functions are
// thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "platform/p2p/noise/errors.hpp"

namespace p2p::noise {

constexpr std::size_t kDhLength = 32;
constexpr std::size_t kHashLength = 32;
constexpr std::size_t kTagLength = 16;

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Key = std::array<std::uint8_t, kDhLength>;
using Hash = std::array<std::uint8_t, kHashLength>;

// Overwrites a buffer that held a secret, in a way the optimiser keeps.
void wipe(std::span<std::uint8_t> secret);

// An X25519 key pair. The private half is wiped when the object goes away.
class DhKeyPair {
 public:
  // Fails only if the system's random source fails.
  static std::expected<DhKeyPair, Error> generate();
  // Fails with kBadPrivateKey unless `private_key` is 32 bytes.
  static std::expected<DhKeyPair, Error> from_private(ByteView private_key);

  DhKeyPair(const DhKeyPair& other) = default;
  DhKeyPair& operator=(const DhKeyPair& other) = default;
  ~DhKeyPair();

  const Key& public_key() const { return public_; }
  // The shared secret with `remote_public`; fails with kWeakDhResult for a low-order point.
  std::expected<Key, Error> agree(const Key& remote_public) const;

 private:
  DhKeyPair() = default;
  Key private_{};
  Key public_{};
};

// The Noise HKDF with two 32-byte outputs from chaining key `ck` and input key material (the
// pattern used here has no pre-shared key, so the three-output form is never needed).
std::array<Hash, 2> hkdf2(const Hash& ck, ByteView ikm);

// ChaCha20-Poly1305 with the 96-bit nonce 0x00000000 || little-endian `nonce`. Encryption
// appends ciphertext and tag to `out`; decryption appends the plaintext and fails with
// kDecryptFailed when the tag does not match (nothing is appended then).
std::expected<void, Error> aead_seal(const Key& key, std::uint64_t nonce, ByteView ad,
                                     ByteView plaintext, Bytes& out);
std::expected<void, Error> aead_open(const Key& key, std::uint64_t nonce, ByteView ad,
                                     ByteView ciphertext, Bytes& out);

}  // namespace p2p::noise
