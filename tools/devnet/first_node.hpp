#pragma once
// Which peer the devnet has told it is the first node of the network. The relays of one devnet
// share one, so that of several nodes that handshake at once while the network has no chain, on
// one relay or on several, exactly one hears "first node" and makes block 1; the others hear
// that they are not alone and sync from it. A claim lasts while its peer stays connected to the
// relay that granted it: a first node that goes away lets the next one start the network.
//
// Thread-safe; its lock is a leaf (taken under a relay's, never the other way round).

#include <mutex>
#include <optional>

#include "platform/p2p/identity/peer_id.hpp"

namespace devnet {

class FirstNode {
 public:
  // True when `peer` holds the claim, which it takes when no one holds it.
  bool claim(const p2p::PeerId& peer);
  // Whether a peer other than `peer` holds it.
  bool held_by_other(const p2p::PeerId& peer) const;
  // Ends `peer`'s claim, if it holds it.
  void release(const p2p::PeerId& peer);

 private:
  mutable std::mutex mutex_;
  std::optional<p2p::PeerId> holder_;  // under mutex_
};

}  // namespace devnet
