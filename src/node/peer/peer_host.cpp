/*
 * Assembles the host in one coroutine: the behaviour is made with the generated identity, its
 * members are handed to the host, and only then does the host listen. The caller gets those same
 * member objects back beside the host.
 */
#include "src/node/peer/peer_host.hpp"

#include "platform/p2p/host/standard_stack.hpp"

namespace node {

p2p::Awaitable<p2p::Result<BuiltHost>> build_host(boost::asio::any_io_executor executor,
                                                  p2p::gossipsub::Config gossip,
                                                  p2p::HostConfig config) {
  auto parts = p2p::standard_host_parts(executor, p2p::Keypair::generate(), config);
  auto behaviour = make_node_behaviour(executor, parts.identity, gossip);
  if (!behaviour) {
    co_return std::unexpected(behaviour.error());
  }
  parts.behaviours = behaviour->members();
  auto host = std::make_unique<p2p::Host>(executor, std::move(parts));
  auto listening = co_await host->listen(*p2p::Multiaddr::from_text(kListenAddress));
  if (!listening) {
    co_await host->stop();
    co_return std::unexpected(listening.error());
  }
  // Taken before the return: braces are evaluated left to right, so by then `host` would already
  // be moved from and null.
  p2p::PeerId local = host->local_peer();
  co_return BuiltHost{std::move(host), std::move(local), std::move(*behaviour)};
}

}  // namespace node
