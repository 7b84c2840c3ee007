#pragma once
// The peers that are no relay whose connections the loop has shown: the events "relay" and
// "peerid" and the log line "Failed to insert relay: " + why. Any peer may connect, as often as
// it likes and under as many peer ids as it likes, so each peer is shown once per run and at most
// kNotedPeersLimit peers are; a connection of a relay is always shown. Kept by the loop for one
// run.

#include <cstddef>
#include <set>
#include <string>

namespace node {

inline constexpr std::size_t kNotedPeersLimit = 64;

class NotedPeers {
 public:
  // Whether a connection of `peer` is to be shown: the first of each peer, while fewer than
  // kNotedPeersLimit peers have been.
  bool first_sight(const std::string& peer) {
    return seen_.size() < kNotedPeersLimit && seen_.insert(peer).second;
  }
  // Whether the bound is reached: after the first_sight that reached it, nothing more is shown.
  bool full() const { return seen_.size() == kNotedPeersLimit; }

 private:
  std::set<std::string> seen_;
};

}  // namespace node
