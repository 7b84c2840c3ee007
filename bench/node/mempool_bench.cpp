// Gossiped transactions into the mempool.
//
// BM_GossipToMempool: 10,000 signed transactions, as the data bytes of gossip messages, taken
// the gossip handler's way (decoded, sent on the mempool channel as "add") and checked by the
// mempool task (the transaction rule: hash, wallet, signature, funds) and inserted; transactions
// per second until the last one is in the map, with the mempool shown at every change (spacing 0)
// and at the default spacing (250 ms; mempool_showing.hpp). BM_BareEd25519Floor, beside it: the
// same number of bare Ed25519 verifications over the same signed texts, the one cost nothing can
// take away.
//
// BM_GossipFlood: a node that joined a devnet relay (not alone, synced without the chain dump, the
// real gossip handler
// and mempool task) while a peer on the relay publishes 10,000 transactions as fast as it can:
// the time until every one is in the node's mempool, and the
// loop's command latency (p50/p99 of probe commands sent one at a time meanwhile).
// Needs the development database (scripts/with-devdb).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "bench/node/command_probe.hpp"
#include "bench/node/signed_transactions.hpp"
#include "platform/crypto/ed25519.hpp"
#include "platform/crypto/sha.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/node/loop/testing/test_operations.hpp"
#include "src/node/mempool/mempool_task.hpp"
#include "src/node/network/network_task.hpp"
#include "src/node/network/node_operations.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/message_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/db.hpp"
#include "src/wallet/key_pair.hpp"
#include "tools/devnet/devnet.hpp"
#include "tools/devnet/tests/peer_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTransactions = 10'000;

const bench_node::Signed& transactions() {
  static const bench_node::Signed made = bench_node::signed_transactions(kTransactions);
  return made;
}

class CountingSink final : public base::EventSink {
 public:
  void emit_event(std::string_view name, const base::EventPayload& payload) override {
    if (name == "turn" && payload.value == "false") {
      turned_off.fetch_add(1);
    }
  }
  std::atomic<int> turned_off{0};
};

void BM_GossipToMempool(benchmark::State& state) {
  const bench_node::Signed& input = transactions();
  const auto count = static_cast<std::size_t>(state.range(0));
  runtime::ThreadPool pool(1);
  for (auto _ : state) {
    auto cells = std::make_shared<node::LoopCells>();
    auto [commands, command_rx] = runtime::make_channel<node::NodeCommand>();
    auto [balance, balance_rx] = runtime::make_channel<node::BalanceUpdate>();
    auto [mempool, mempool_rx] = runtime::make_channel<node::MempoolUpdate>();
    auto shown = std::make_shared<node::MempoolShowing>(std::make_shared<CountingSink>(), cells,
                                                        std::chrono::milliseconds(state.range(1)));
    shown->bind(pool.executor());
    node::MempoolTaskInputs inputs{
        shown, cells, records::WalletAddress{}, commands, balance, [](int) {}, {}, count};
    auto task = runtime::spawn(pool.executor(),
                               node::mempool_task(std::move(inputs), std::move(mempool_rx)));
    for (std::size_t i = 0; i < count; ++i) {
      auto decoded = records::decode_gossip_message(input.gossip[i]);
      auto& transaction = std::get<records::Transaction>(decoded->value);
      (void)mempool.send(node::MempoolUpdate{std::move(transaction), "add", true});
    }
    while (cells->mempool.size() < count) {
      std::this_thread::yield();
    }
    { auto gone = std::move(mempool); }
    runtime::testing::run_blocking(pool, task.join());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BareEd25519Floor(benchmark::State& state) {
  const bench_node::Signed& input = transactions();
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::size_t valid = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const auto& transaction = input.transactions[i];
      valid +=
          crypto::ed25519_verify(transaction.sign.key.key, crypto::bytes_of(input.data_texts[i]),
                                 transaction.sign.signatgure.bytes)
              ? 1U
              : 0U;
    }
    benchmark::DoNotOptimize(valid);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The node program's operations, with the probe handed the loop's command sender and the loop's
// cells when the mempool task starts, a handshake sync that ends at once (the chain dump is not
// what is measured), and each StartLeaderTimer taken as the probe's command.
class ProbedNode final : public node::testing::ChainOperationsWrapper {
 public:
  using CellsPromise = std::promise<std::shared_ptr<node::LoopCells>>;
  ProbedNode(std::shared_ptr<bench_node::CommandProbe> probe, std::shared_ptr<CellsPromise> cells)
      : ChainOperationsWrapper(std::make_unique<node::NodeOperations>()),
        probe_(std::move(probe)),
        cells_(std::move(cells)) {}

  void spawn_mempool_task(node::LoopState& loop,
                          runtime::Receiver<node::MempoolUpdate> updates) const override {
    cells_->set_value(loop.cells);
    probe_->take_sender(loop.commands);
    ChainOperationsWrapper::spawn_mempool_task(loop, std::move(updates));
  }
  void spawn_handshake_sync(node::LoopState& loop, node::HandshakeSync sync) const override {
    (void)loop.commands.send(node::SyncingBlocks{sync.is_alone});
  }
  node::Awaitable<node::Flow> handle_chain_command(node::LoopState& loop,
                                                   node::NodeCommand command) const override {
    if (std::holds_alternative<node::StartLeaderTimer>(command)) {
      probe_->handled();
      co_return node::Flow::kNext;
    }
    co_return co_await ChainOperationsWrapper::handle_chain_command(loop, std::move(command));
  }

 private:
  std::shared_ptr<bench_node::CommandProbe> probe_;
  std::shared_ptr<CellsPromise> cells_;
};

void BM_GossipFlood(benchmark::State& state) {
  const bench_node::Signed& input = transactions();
  // A relay with a chain and another validator present: the node joins and, not alone, syncs
  // and takes gossiped transactions without making blocks of them.
  const wallet::GeneratedPair other = wallet::generate_keypair();
  const chain::Producer elsewhere{records::WalletAddress{other.public_key},
                                  records::testing::random_peer_id(), other.phrase};
  const chain::Clock clock = [] { return std::chrono::system_clock::now(); };
  devnet::DevnetOptions options;
  options.relays[0].chain = chain::testing::chain_of(2, elsewhere, elsewhere.wallet,
                                                     records::testing::random_peer_id(), clock);
  options.service.dump_database_uri = store::database_uri();
  auto started = devnet::Devnet::start(std::move(options));
  if (!started) {
    state.SkipWithError(started.error().c_str());
    return;
  }
  devnet::Devnet net = std::move(*started);
  net.add_validator(0, {elsewhere.peer_id, "", elsewhere.wallet, 1, "127.0.0.9", ""});
  runtime::ThreadPool pool(3);
  runtime::ThreadPool blocking(3);
  runtime::ThreadPool peer_pool(2);
  base::Settings settings;
  settings.service_url = net.service_url();
  settings.probe_host = "localhost";
  settings.database_uri = store::database_uri();
  std::random_device random;
  settings.database_name = "mvbench_flood_" + std::to_string(random());

  auto probe = std::make_shared<bench_node::CommandProbe>();
  auto node_cells = std::make_shared<std::promise<std::shared_ptr<node::LoopCells>>>();
  auto operations = std::make_unique<ProbedNode>(probe, node_cells);
  auto sink = std::make_shared<CountingSink>();
  auto cells_future = node_cells->get_future();
  const wallet::GeneratedPair own = wallet::generate_keypair();
  node::NodeServices services{sink,
                              settings,
                              pool.executor(),
                              runtime::Offload(blocking.executor()),
                              std::move(operations),
                              [](int) {},
                              {}};
  runtime::spawn(pool.executor(),
                 [](node::NodeServices node, std::string phrase,
                    std::string wallet) -> boost::asio::awaitable<void> {
                   co_await node::run_network(std::move(node), node::SeedPhrase(std::move(phrase)),
                                              std::move(wallet));
                 }(std::move(services), own.phrase, wallet::wallet_address(own.public_key)));
  probe->wait_for_sender();
  const std::shared_ptr<node::LoopCells> cells = cells_future.get();
  // Not alone, the end of the sync turns the turn off twice; the second comes just before
  // `synced` is set under the same hold of SyncState.
  const auto sync_limit = Clock::now() + std::chrono::seconds(120);
  while (sink->turned_off.load() < 2) {
    if (Clock::now() > sync_limit) {
      state.SkipWithError("the node did not finish its sync");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  devnet::testing::PeerClient publisher(peer_pool);
  publisher.dial(net.relay(0).p2p_address);
  for (auto _ : state) {
    const auto start = Clock::now();
    std::thread flood([&] {
      for (const records::Transaction& transaction : input.transactions) {
        publisher.publish(records::GossipMessage{transaction});
      }
    });
    const auto limit = start + std::chrono::seconds(600);
    while (cells->mempool.size() < kTransactions && Clock::now() < limit) {
      probe->round_trip();
    }
    const auto took = Clock::now() - start;
    flood.join();
    state.counters["arrived"] = static_cast<double>(cells->mempool.size());
    state.counters["all_in_s"] = std::chrono::duration<double>(took).count();
  }
  probe->report(state);
  net.stop_relay(0);
  if (auto db = store::connect_database_at(settings.database_uri, settings.database_name)) {
    (void)db->drop();
  }
}

// The mempool task shows the whole map once per run of queued updates, so its cost per
// transaction stays flat as the map grows: 1,000 beside 10,000 shows it.
BENCHMARK(BM_GossipToMempool)
    ->ArgNames({"transactions", "spacing_ms"})
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->Args({10'000, 250})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareEd25519Floor)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GossipFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
