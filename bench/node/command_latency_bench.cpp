// Command latency of the event loop under gossip load: while 1,000 gossip messages a second
// arrive through a devnet relay, the time from a command's send to its handling by the loop,
// reported as p50 and p99 (counters). Beside it, the same commands with no gossip arriving.
// Needs the development database (scripts/with-devdb).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "bench/node/command_probe.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/node/loop/testing/test_operations.hpp"
#include "src/node/network/network_task.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/db.hpp"
#include "tools/devnet/devnet.hpp"
#include "tools/devnet/tests/peer_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Drops every event except the status that ends syncing, which it turns into a future, so that
// measure can block its own thread until the node is past its startup.
class QuietSink final : public base::EventSink {
 public:
  void emit_event(std::string_view name, const base::EventPayload& payload) override {
    if (name == "status" && payload.value == "Syncing Completed") {
      // A promise can be set only once and a second set_value throws, so one sink serves one run
      // in which this status comes once.
      synced_.set_value();
    }
  }
  // Call it once for each sink: get_future throws on a second call.
  std::future<void> synced() { return synced_.get_future(); }

 private:
  std::promise<void> synced_;
};

// Only the loop's own work is measured: every chain operation answers at once; making a block
// hands the probe the loop's command sender, and each chain command is counted as handled.
class AnsweredAtOnce final : public node::ChainOperations {
 public:
  explicit AnsweredAtOnce(std::shared_ptr<bench_node::CommandProbe> probe)
      : probe_(std::move(probe)) {}

  node::Awaitable<std::expected<records::Block, std::string>> generate_block(
      node::LoopState& loop, node::SyncState&, std::vector<records::Transaction>) const override {
    // measure's wait_for_sender depends on this call, since the sender is reached through the
    // loop's state, which only the operations are given here.
    probe_->take_sender(loop.commands);
    records::Block made;
    co_return made;
  }
  node::Awaitable<std::expected<void, std::string>> publish_block(node::LoopState&,
                                                                  records::Block) const override {
    co_return std::expected<void, std::string>{};
  }
  void spawn_handshake_sync(node::LoopState&, node::HandshakeSync) const override {}
  node::Awaitable<std::expected<void, node::Fault>> handle_gossip_message(
      node::LoopState&, node::SyncState&, node::GossipInput) const override {
    co_return std::expected<void, node::Fault>{};
  }
  node::Awaitable<node::Flow> handle_chain_command(node::LoopState&,
                                                   node::NodeCommand) const override {
    // The far end of the probe's round_trip: a command counts as handled when the loop gets to it,
    // with no chain work added to the time.
    probe_->handled();
    co_return node::Flow::kNext;
  }
  void spawn_mempool_task(node::LoopState& loop,
                          runtime::Receiver<node::MempoolUpdate> updates) const override {
    // Nothing reads the updates, but the receiver is handed on to be kept with the loop instead of
    // being destroyed when this call returns.
    node::testing::keep_receiver_until_run_ends(loop, std::move(updates));
  }
  void spawn_outnode_task(node::LoopState& loop,
                          runtime::Receiver<records::Outnode> outnodes) const override {
    node::testing::keep_receiver_until_run_ends(loop, std::move(outnodes));
  }

 private:
  std::shared_ptr<bench_node::CommandProbe> probe_;
};

void measure(benchmark::State& state, bool with_gossip) {
  auto started = devnet::Devnet::start({});
  if (!started) {
    state.SkipWithError(started.error().c_str());
    return;
  }
  devnet::Devnet net = std::move(*started);
  // Separate pools keep the publisher's work and the node's offloaded blocking work off the
  // threads that run the loop. Declared after net, they are destroyed before it.
  runtime::ThreadPool pool(3);
  runtime::ThreadPool blocking(3);
  runtime::ThreadPool peer_pool(2);
  base::Settings settings;
  settings.service_url = net.service_url();
  settings.probe_host = "localhost";
  settings.database_uri = store::database_uri();
  std::random_device random;
  // A random suffix gives each run a database of its own, which is dropped at the end.
  settings.database_name = "mvbench_latency_" + std::to_string(random());

  auto probe = std::make_shared<bench_node::CommandProbe>();
  auto operations = std::make_unique<AnsweredAtOnce>(probe);
  auto sink = std::make_shared<QuietSink>();
  auto synced = sink->synced();
  records::WalletAddress key;
  key.key[0] = 9;
  node::NodeServices services{sink,
                              settings,
                              pool.executor(),
                              runtime::Offload(blocking.executor()),
                              std::move(operations),
                              [](int) {},
                              {}};
  // The lambda captures nothing and takes its values as parameters, because the closure dies at
  // the end of this statement while the coroutine runs on. Parameters are moved into the
  // coroutine's frame; captures would dangle.
  runtime::spawn(pool.executor(),
                 [](node::NodeServices node, std::string wallet) -> boost::asio::awaitable<void> {
                   co_await node::run_network(std::move(node), node::SeedPhrase("bench"),
                                              std::move(wallet));
                 }(std::move(services), records::wallet_address_text(key)));
  synced.wait();
  probe->wait_for_sender();

  devnet::testing::PeerClient publisher(peer_pool);
  publisher.dial(net.relay(0).p2p_address);
  // Atomic because this thread clears it while the gossip thread reads it. In the quiet case it
  // starts false, so the thread ends without publishing and the join below serves both cases.
  std::atomic<bool> publishing{with_gossip};
  std::thread gossip([&] {
    // Deadlines advance from the last deadline, not from the time a publish ends, so the rate
    // holds at 1,000 a second. If the first publish takes 2.5 ms, the deadlines at 1 and 2 ms have
    // passed and the next messages go out without sleep until the schedule is caught up.
    auto next = Clock::now();
    std::uint64_t count = 0;
    while (publishing) {
      // A distinct transaction each time, so the duplicate filter passes every message.
      records::Transaction transaction;
      transaction.hash = std::to_string(count++);
      publisher.publish(records::GossipMessage{transaction});
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  });
  for (auto _ : state) {
    // With one iteration a run makes 200 round trips, so only about two of them lie above the p99.
    for (int i = 0; i < 200; ++i) {
      probe->round_trip();
    }
  }
  // The thread uses publisher and this flag by reference, so it is stopped and joined before
  // either goes away and before the relay stops. Destroying a joinable std::thread would end the
  // process.
  publishing = false;
  gossip.join();
  probe->report(state);
  net.stop_relay(0);
  if (auto db = store::connect_database_at(settings.database_uri, settings.database_name)) {
    (void)db->drop();
  }
}

void BM_CommandLatencyUnderGossip(benchmark::State& state) {
  measure(state, true);
}
void BM_CommandLatencyQuiet(benchmark::State& state) {
  measure(state, false);
}
// The fixed iteration count keeps the library from calling measure again to find a count, and each
// call would start another devnet and node. Setup stays outside the reported time, which covers
// the loop over state.
BENCHMARK(BM_CommandLatencyUnderGossip)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CommandLatencyQuiet)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
