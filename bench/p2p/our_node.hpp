#pragma once
// One of our nodes as the benchmarks run it: the node's own host, reached over loopback.

#include <boost/asio/any_io_executor.hpp>
#include <expected>
#include <memory>
#include <string>

#include "platform/p2p/host/host.hpp"
#include "src/generator/swarm/mod.hpp"

namespace bench {

struct OurNode {
  std::unique_ptr<p2p::Host> host;
  generator::NodeBehaviour behaviour;
  p2p::Multiaddr address;  // with its /p2p suffix
};

// Builds the node's host and starts its listener; fails with build_host's text.
p2p::Awaitable<std::expected<OurNode, std::string>> start_our_node(
    boost::asio::any_io_executor executor);

}  // namespace bench
