#pragma once
// Ed25519 identity keys of a peer, and their libp2p key encoding: a protobuf message
//   message PublicKey { required KeyType Type = 1; required bytes Data = 2; }
// with KeyType Ed25519 = 1 and Data the 32 raw public key bytes (the private key likewise, with
// Data the 32-byte seed followed by the 32 public key bytes).
//
// Thread safety: a Keypair and a PublicKey are immutable values; any number of threads may use
// one at once.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/p2p/error.hpp"

namespace crypto {
class Ed25519KeyPair;
}

namespace p2p {

inline constexpr std::size_t kEd25519KeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

using Bytes = std::vector<std::uint8_t>;

class PublicKey {
 public:
  // REQUIRES: `raw` is a point on the curve; from_raw checks it.
  static Result<PublicKey> from_raw(std::span<const std::uint8_t> raw);
  // Reads the protobuf form. Fails with kUnsupported for another key type, kInvalidInput for a
  // malformed message or a key that is not 32 bytes.
  static Result<PublicKey> from_protobuf(std::span<const std::uint8_t> encoded);

  const std::array<std::uint8_t, kEd25519KeySize>& raw() const { return raw_; }
  Bytes to_protobuf() const;
  // True when `signature` is this key's Ed25519 signature of `message`.
  bool verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const;

  friend bool operator==(const PublicKey&, const PublicKey&) = default;

 private:
  friend class Keypair;
  explicit PublicKey(const std::array<std::uint8_t, kEd25519KeySize>& raw) : raw_(raw) {}
  std::array<std::uint8_t, kEd25519KeySize> raw_;
};

class Keypair {
 public:
  // A new key from the operating system's random source.
  static Keypair generate();
  // The key of a 32-byte Ed25519 seed (the RFC 8032 private key).
  static Result<Keypair> from_seed(std::span<const std::uint8_t> seed);

  const PublicKey& public_key() const { return public_; }
  std::array<std::uint8_t, kEd25519SignatureSize> sign(std::span<const std::uint8_t> message) const;
  // The 32-byte private key, for the security handshakes that sign with key objects of their
  // own. Never log or store it.
  const std::array<std::uint8_t, kEd25519KeySize>& secret_seed() const { return key_->seed; }

 private:
  struct Secret {
    std::array<std::uint8_t, kEd25519KeySize> seed;
    std::shared_ptr<const crypto::Ed25519KeyPair> signer;
    ~Secret();
  };
  static Keypair adopt(const std::array<std::uint8_t, kEd25519KeySize>& seed);
  Keypair(std::shared_ptr<const Secret> key, PublicKey public_key)
      : key_(std::move(key)), public_(public_key) {}

  std::shared_ptr<const Secret> key_;  // shared: copies sign with one key
  PublicKey public_;
};

}  // namespace p2p
