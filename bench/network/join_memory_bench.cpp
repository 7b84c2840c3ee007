// The resident memory of a node that joins a chain of N blocks (10, 1,000, 5,000): one
// `marrowvale-node` program joins a devnet relay that holds the chain (made in memory, served in
// the handshake reply as far as it fits and in the chain dump), is alone and makes the next
// block itself; it then makes one more from two submitted transactions. Counters, from
// /proc/<pid>/status: peak_MB (VmHWM, the join's peak) and settled_MB (VmRSS once the second
// block is stored, the join long over). The 10-block chain is the floor: what the join adds
// beyond it should not grow with N. Needs the development database (scripts/with-devdb).

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "src/chain/testing/chain.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/wallet/key_pair.hpp"
#include "tests/network/local_network.hpp"

namespace {

using network_testing::LocalNetwork;

constexpr auto kJoinLimit = std::chrono::minutes(5);

// The value in kB of the field `name` ("VmRSS:") of /proc/<pid>/status.
double status_mb(int pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name)) return std::stod(line.substr(name.size())) / 1024.0;
  }
  return 0;
}

void BM_JoinMemory(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const wallet::GeneratedPair other = wallet::generate_keypair();
  const chain::Producer elsewhere{records::WalletAddress{other.public_key},
                                  records::testing::random_peer_id(), other.phrase};
  const chain::Clock clock = [] { return std::chrono::system_clock::now(); };
  for (auto _ : state) {
    LocalNetwork net;
    auto chain = chain::testing::chain_of(length, elsewhere, elsewhere.wallet,
                                          records::testing::random_peer_id(), clock);
    if (auto started = net.start_devnet(1, std::move(chain)); !started) {
      state.SkipWithError(started.error().c_str());
      return;
    }
    auto node = net.start_node(1);
    if (!node) {
      state.SkipWithError(node.error().c_str());
      return;
    }
    const auto joined = static_cast<std::int64_t>(length) + 1;
    if (!(*node)->events().wait_for_value("block", std::to_string(joined), kJoinLimit)) {
      state.SkipWithError("the node made no block after its join");
      return;
    }
    const auto driven = net.drive_blocks(**node, joined + 1, kJoinLimit);
    if (!driven || !*driven) {
      state.SkipWithError("the node made no second block");
      return;
    }
    state.counters["peak_MB"] = status_mb((*node)->pid(), "VmHWM:");
    state.counters["settled_MB"] = status_mb((*node)->pid(), "VmRSS:");
  }
}
BENCHMARK(BM_JoinMemory)
    ->Arg(10)
    ->Arg(1'000)
    ->Arg(5'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
