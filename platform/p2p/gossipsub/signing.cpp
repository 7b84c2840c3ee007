/*
 * Signs payloads with the node's identity key, and checks a received message by first settling
 * which public key its author id stands for, then verifying the signature with that key.
 */
#include "platform/p2p/gossipsub/signing.hpp"

#include "platform/p2p/identity/peer_id.hpp"

namespace p2p::gossipsub {

Author author_for(const Keypair& identity) {
  const PeerId peer = PeerId::from_public_key(identity.public_key());
  return Author{peer.bytes(),
                [identity](std::span<const std::uint8_t> payload) {
                  const auto signature = identity.sign(payload);
                  return Bytes(signature.begin(), signature.end());
                },
                std::nullopt};
}

bool check_signature(const Message& message, std::span<const std::uint8_t> payload) {
  if (!message.from || !message.signature) {
    return false;
  }
  auto author = PeerId::from_bytes(*message.from);
  if (!author) {
    return false;
  }
  std::optional<PublicKey> key;
  if (message.key) {
    auto carried = PublicKey::from_protobuf(*message.key);
    // Without this match, any key could sign for any author.
    if (!carried || PeerId::from_public_key(*carried) != *author) {
      return false;
    }
    key = *carried;
  } else {
    // When the id yields no key, `key` stays empty and the return below answers false.
    key = author->public_key();
  }
  return key && key->verify(payload, *message.signature);
}

}  // namespace p2p::gossipsub
