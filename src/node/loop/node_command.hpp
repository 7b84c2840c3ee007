#pragma once
// The node's internal commands: what the tasks around the event loop ask the loop to do. They
// travel only on the command channel, which the loop alone reads; they are never stored or sent
// to a peer.

#include <optional>
#include <variant>

#include "platform/p2p/multiaddr/multiaddr.hpp"
#include "src/records/value_forms.hpp"

namespace node {

// Make a block now (the mempool task on the own turn; leader choice when the own node is next).
struct MakeBlock {};
// The handshake sync is over.
struct SyncingBlocks {
  bool is_alone = false;
};
// The leader's wait ran out.
struct LeaderTimeout {
  std::optional<records::PeerId> leader;
};
// Enough transactions arrived to start the leader timer.
struct StartLeaderTimer {};
// Dial a relay (the relay top-up and relay discovery).
struct SwarmDialing {
  p2p::Multiaddr address;
};

using NodeCommand =
    std::variant<MakeBlock, SyncingBlocks, LeaderTimeout, StartLeaderTimer, SwarmDialing>;

}  // namespace node
