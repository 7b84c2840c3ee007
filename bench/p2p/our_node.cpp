#include "bench/p2p/our_node.hpp"

#include "src/generator/swarm/testing/loopback_address.hpp"

namespace bench {

std::expected<OurNode, std::string> start_our_node() {
  auto loop = std::make_unique<runtime::ThreadPool>(1);
  auto built = runtime::testing::run_blocking(*loop, generator::build_host(loop->executor()));
  if (!built) {
    return std::unexpected(built.error().text);
  }
  auto address = generator::testing::loopback_address(*built);
  return OurNode{std::move(loop), std::move(built->host), std::move(built->behaviour),
                 std::move(address)};
}

}  // namespace bench
