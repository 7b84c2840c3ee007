#pragma once
// For tests and benchmarks: the address that reaches a built host over loopback. The node listens
// on every interface; suites stay on 127.0.0.1.

#include <string>

#include "src/node/peer/peer_host.hpp"

namespace node::testing {

// The listener's port on 127.0.0.1, with the /p2p suffix of the host's peer id.
inline p2p::Multiaddr loopback_address(const BuiltHost& built) {
  const auto bound = built.host->listen_addresses();
  const auto port = std::get<std::uint16_t>(bound.at(0).components().at(1).value);
  return *p2p::Multiaddr::from_text("/ip4/127.0.0.1/tcp/" + std::to_string(port) + "/p2p/" +
                                    built.local_peer.to_text());
}

}  // namespace node::testing
