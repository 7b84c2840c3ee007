#pragma once
// Turns a raw connection into a multiplexed, authenticated one: multistream-select of a
// security protocol, its handshake, multistream-select of the muxer over the secured channel,
// then the muxer session. The dialer proposes the security protocols in the order given; the
// listener accepts any of them. The handshake carries the muxer's offer where the security
// protocol can (TLS), and when both ends agree on it there, the muxer's multistream-select,
// and its round trip, is left out.

#include <memory>
#include <optional>
#include <vector>

#include "platform/p2p/core/muxer.hpp"
#include "platform/p2p/core/security.hpp"

namespace p2p {

struct UpgradedConnection {
  PeerId peer;
  Multiaddr remote_address;
  std::unique_ptr<Muxer> muxer;
};

struct UpgradeStack {
  // Borrowed; must outlive every upgrade that uses this stack.
  const Keypair* identity = nullptr;
  std::vector<SecurityUpgrade*> securities;
  MuxerUpgrade* muxer = nullptr;
};

// Fails with the first failing step's error; kRefused when the peer serves none of the
// offered protocols. The connection is closed on every failure.
Awaitable<Result<UpgradedConnection>> upgrade_connection(const UpgradeStack& stack,
                                                         std::unique_ptr<RawConnection> connection,
                                                         Role role,
                                                         std::optional<PeerId> expected_peer);

}  // namespace p2p
