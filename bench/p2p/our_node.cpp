#include "bench/p2p/our_node.hpp"

#include "platform/p2p/host/standard_stack.hpp"

namespace bench {

p2p::Awaitable<std::expected<OurNode, std::string>> start_our_node(
    boost::asio::any_io_executor executor) {
  auto parts = p2p::standard_host_parts(executor, p2p::Keypair::generate());
  auto behaviour = generator::make_node_behaviour(executor, parts.identity);
  if (!behaviour) {
    co_return std::unexpected(behaviour.error().text);
  }
  parts.behaviours = behaviour->members();
  auto host = std::make_unique<p2p::Host>(executor, std::move(parts));
  auto bound = co_await host->listen(*p2p::Multiaddr::from_text("/ip4/127.0.0.1/tcp/0"));
  if (!bound) {
    co_await host->stop();
    co_return std::unexpected(bound.error().text);
  }
  auto address = bound->front().with({p2p::MultiaddrProtocol::kP2p, host->local_peer()});
  co_return OurNode{std::move(host), std::move(*behaviour), std::move(address)};
}

}  // namespace bench
