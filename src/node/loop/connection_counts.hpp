#pragma once
// How many connections the loop has seen open to each peer, so that a relay's record goes only
// when its last connection closes. Kept from the host's events in the order the loop takes them.

#include <map>
#include <string>

namespace node {

class ConnectionCounts {
 public:
  void opened(const std::string& peer) { ++open_[peer]; }
  // Notes one closed connection of `peer`; true when none is left open (also for a peer whose
  // opening was never seen, such as a connection refused before it was established).
  bool closed(const std::string& peer) {
    auto found = open_.find(peer);
    if (found == open_.end()) {
      return true;
    }
    if (--found->second > 0) {
      return false;
    }
    open_.erase(found);
    return true;
  }

 private:
  std::map<std::string, int> open_;
};

}  // namespace node
