#pragma once
// Ed25519 identity keys in the form libp2p puts on the wire (the protobuf PublicKey message
// with Type = Ed25519 and the 32 key bytes) and the peer id derived from one (the identity
// multihash of that encoding, written in base58). A stand-in kept to this one header until the
// stack's shared identity module lands; only Ed25519 keys are understood.

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "platform/p2p/noise/crypto_primitives.hpp"
#include "platform/p2p/noise/errors.hpp"

namespace p2p::noise {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// A node's long-term signing key. The seed is wiped when the object goes away. Thread-safe for
// concurrent signing.
class IdentityKeyPair {
 public:
  // Fails only if the system's random source fails.
  static std::expected<IdentityKeyPair, Error> generate();
  // Fails with kBadPrivateKey unless `seed` is the 32-byte Ed25519 private key.
  static std::expected<IdentityKeyPair, Error> from_seed(ByteView seed);

  IdentityKeyPair(const IdentityKeyPair& other) = default;
  IdentityKeyPair& operator=(const IdentityKeyPair& other) = default;
  ~IdentityKeyPair();

  const Ed25519PublicKey& public_key() const { return public_; }
  std::expected<Ed25519Signature, Error> sign(ByteView message) const;

 private:
  IdentityKeyPair() = default;
  std::array<std::uint8_t, 32> seed_{};
  Ed25519PublicKey public_{};
};

// True when `signature` is a valid Ed25519 signature of `message` by `key`.
bool verify_signature(const Ed25519PublicKey& key, ByteView message, ByteView signature);

// The protobuf PublicKey encoding of `key` (fields in order: what signatures and peer ids use).
Bytes encode_public_key(const Ed25519PublicKey& key);
// Parses a protobuf PublicKey. Fails with kMalformedPublicKey (bad protobuf, missing field,
// wrong length) or kUnsupportedKeyType (any type but Ed25519).
std::expected<Ed25519PublicKey, Error> decode_public_key(ByteView encoded);

// The peer id of `key` as base58 text.
std::string peer_id_text(const Ed25519PublicKey& key);

}  // namespace p2p::noise
