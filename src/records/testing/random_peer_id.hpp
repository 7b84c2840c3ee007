#pragma once
// For tests: the peer id of a fresh Ed25519 key, different on every call.

#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "src/records/value_forms.hpp"

namespace records::testing {

inline PeerId random_peer_id() {
  return PeerId::from_public_key(p2p::Keypair::generate().public_key());
}

}  // namespace records::testing
