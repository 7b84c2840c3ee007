#pragma once

// Message signing with Ed25519 identities: the Author that signs with a node's identity key,
// and the strict check of a received message's signature.
//
// Thread-safe: both hold only immutable values.

#include <cstdint>
#include <span>

#include "platform/p2p/gossipsub/router.hpp"
#include "platform/p2p/identity/keypair.hpp"

namespace p2p::gossipsub {

// Signs with `identity` (copied). The peer id embeds the Ed25519 key, so no `key` field is sent.
Author author_for(const Keypair& identity);

// True when `message.from` is a valid peer id, the public key is the one `message.key` carries
// (and that key's peer id is `from`) or, without `key`, the one `from` embeds, and
// `message.signature` is that key's signature of `payload`. Matches SignatureCheck.
bool check_signature(const Message& message, std::span<const std::uint8_t> payload);

}  // namespace p2p::gossipsub
