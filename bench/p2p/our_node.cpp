#include "bench/p2p/our_node.hpp"

#include "src/node/peer/testing/loopback_address.hpp"

namespace bench {

std::expected<OurNode, std::string> start_our_node(std::shared_ptr<runtime::ThreadPool> loop) {
  loop = node_loop(std::move(loop));
  auto built = runtime::testing::run_blocking(*loop, node::build_host(loop->executor()));
  if (!built) {
    return std::unexpected(built.error().text);
  }
  auto address = node::testing::loopback_address(*built);
  return OurNode{std::move(loop), std::move(built->host), std::move(built->behaviour),
                 std::move(address)};
}

std::shared_ptr<runtime::ThreadPool> node_loop(std::shared_ptr<runtime::ThreadPool> shared) {
  return shared ? std::move(shared) : std::make_shared<runtime::ThreadPool>(1);
}

std::shared_ptr<runtime::ThreadPool> shared_pool(std::size_t threads) {
  // Handing off as the node's network pool does (src/node/network/headless_main.cpp).
  return threads == 0
             ? nullptr
             : std::make_shared<runtime::ThreadPool>(threads, runtime::HandOffs::kKeepOnThread);
}

}  // namespace bench
