#pragma once
// The peer id a TLS suite expects the far side to prove: the one its key pair makes.

#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/identity/peer_id.hpp"

namespace p2p::tls::testing {

inline PeerId id_of(const Keypair& key) {
  return PeerId::from_public_key(key.public_key());
}

}  // namespace p2p::tls::testing
