// What the TLS layer needs of libp2p identities: the host's key to sign its certificate with, and
// the check of a remote identity key's signature that yields the remote peer id.
//
// Identity public keys travel in the libp2p protobuf encoding
//   message PublicKey { required KeyType Type = 1; required bytes Data = 2; }
// Only Ed25519 (Type 1, 32 bytes of Data) is accepted from peers: it is the key type of every
// host of this network.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "platform/p2p/tls/errors.hpp"

namespace p2p::tls {

// The host's identity. `sign` must be safe to call from any thread that runs a handshake.
struct IdentitySigner {
  std::vector<std::uint8_t> public_key;  // protobuf encoding
  std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)> sign;
};

// The peer that a verified certificate speaks for.
struct RemotePeer {
  std::vector<std::uint8_t> public_key;  // protobuf encoding, as received
  std::vector<std::uint8_t> peer_id;     // the peer id's bytes: a multihash of public_key
};

// The peer id bytes of a protobuf-encoded public key: the identity multihash for keys of at most
// 42 bytes, SHA-256 multihash otherwise.
std::vector<std::uint8_t> peer_id_of(std::span<const std::uint8_t> public_key);

// Checks that `signature` is the signature of `public_key` over `message`.
// Fails with kCertificate and errors::kMalformedPublicKey, kUnsupportedKeyType or
// kBadIdentitySignature.
std::expected<RemotePeer, Error> verify_identity_signature(std::span<const std::uint8_t> public_key,
                                                           std::span<const std::uint8_t> message,
                                                           std::span<const std::uint8_t> signature);

}  // namespace p2p::tls
