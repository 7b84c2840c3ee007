#include "bench/p2p/our_node.hpp"

#include "src/generator/swarm/testing/loopback_address.hpp"

namespace bench {

p2p::Awaitable<std::expected<OurNode, std::string>> start_our_node(
    boost::asio::any_io_executor executor) {
  auto built = co_await generator::build_host(executor);
  if (!built) {
    co_return std::unexpected(built.error().text);
  }
  auto address = generator::testing::loopback_address(*built);
  co_return OurNode{std::move(built->host), std::move(built->behaviour), std::move(address)};
}

}  // namespace bench
