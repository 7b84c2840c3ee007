#pragma once
// The node's peer-to-peer host: a fresh Ed25519 identity, TCP and WebSocket transports secured
// by TLS or Noise (TLS offered first) and multiplexed by Yamux, NodeBehaviour, and a listener on
// every interface at a port the system picks.

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string_view>

#include "platform/p2p/host/host.hpp"
#include "src/node/peer/node_behaviour.hpp"

namespace node {

inline constexpr std::string_view kListenAddress = "/ip4/0.0.0.0/tcp/0";

struct BuiltHost {
  std::unique_ptr<p2p::Host> host;
  p2p::PeerId local_peer;
  NodeBehaviour behaviour;  // the members the host polls, for their own operations
};

// Builds and starts the host; "Validators" is joined before the host exists, so every first
// connection already learns the subscription. The node runs with the default gossip settings;
// a test may pass others, and the node passes its connection limits in `config`. Fails with the
// gossip settings' or the listener's error.
p2p::Awaitable<p2p::Result<BuiltHost>> build_host(boost::asio::any_io_executor executor,
                                                  p2p::gossipsub::Config gossip = {},
                                                  p2p::HostConfig config = {});

}  // namespace node
