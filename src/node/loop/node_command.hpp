#pragma once
// The node's internal commands: what the tasks around the event loop ask the loop to do. They
// travel only on the command channel, which the loop alone reads; they are never stored or sent
// to a peer.

#include <optional>
#include <string>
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
// The leader's wait ran out. A wait belongs to one turn: `after` is the header hash of the newest
// block it was started after ("" without a block), so a time-out that arrives once a later block
// is stored is about a turn that is over.
struct LeaderTimeout {
  std::optional<records::PeerId> leader;
  std::string after;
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
