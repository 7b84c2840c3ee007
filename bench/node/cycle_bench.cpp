// Cycle start-up of the node: run_network from its call to the first established relay
// connection (the `relay` event), against a devnet relay, beside the bare build_host and dial of
// the same relay in the same run; the ratio shows what the node adds (database wipe, probe,
// relay list download, relay records). Needs the development database (scripts/with-devdb).

#include <benchmark/benchmark.h>

#include <future>
#include <random>

#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/node/network/network_task.hpp"
#include "src/node/peer/peer_host.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/db.hpp"
#include "tools/devnet/devnet.hpp"

namespace {

// Signals the first `relay` event of a run.
class FirstRelaySink final : public base::EventSink {
 public:
  void emit_event(std::string_view name, const base::EventPayload&) override {
    if (name == "relay" && !reached_) {
      reached_ = true;
      reached_promise_.set_value();
    }
  }
  std::future<void> reached() { return reached_promise_.get_future(); }

 private:
  bool reached_ = false;
  std::promise<void> reached_promise_;
};

struct Network {
  Network() {
    auto started = devnet::Devnet::start({});
    if (!started) {
      throw std::runtime_error(started.error());
    }
    devnet.emplace(std::move(*started));
  }
  std::optional<devnet::Devnet> devnet;
};

Network& network() {
  static Network shared;
  return shared;
}

void BM_RunNetworkToFirstRelay(benchmark::State& state) {
  Network& net = network();
  runtime::ThreadPool pool(3);
  runtime::ThreadPool blocking(3);
  base::Settings settings;
  settings.service_url = net.devnet->service_url();
  settings.probe_host = "localhost";
  settings.database_uri = store::database_uri();
  std::random_device random;
  settings.database_name = "mvbench_node_" + std::to_string(random());
  records::WalletAddress key;
  key.key[0] = 7;
  for (auto _ : state) {
    auto sink = std::make_shared<FirstRelaySink>();
    auto reached = sink->reached();
    node::NodeServices services{
        sink, settings, pool.executor(), runtime::Offload(blocking.executor()), {}, [](int) {}, {}};
    auto ended = std::make_shared<std::promise<void>>();
    auto node_ended = ended->get_future();
    runtime::spawn(pool.executor(),
                   [](node::NodeServices node, std::string wallet,
                      std::shared_ptr<std::promise<void>> done) -> boost::asio::awaitable<void> {
                     co_await node::run_network(std::move(node), node::SeedPhrase("bench"),
                                                std::move(wallet));
                     done->set_value();
                   }(std::move(services), records::wallet_address_text(key), ended));
    reached.wait();
    state.PauseTiming();
    // The relay going away ends the node; it comes back for the next round.
    net.devnet->stop_relay(0);
    node_ended.wait();
    (void)net.devnet->restart_relay(0);
    state.ResumeTiming();
  }
  if (auto db = store::connect_database_at(settings.database_uri, settings.database_name)) {
    (void)db->drop();
  }
}
BENCHMARK(BM_RunNetworkToFirstRelay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareBuildHostAndDial(benchmark::State& state) {
  Network& net = network();
  runtime::ThreadPool pool(3);
  const auto address = *p2p::Multiaddr::from_text(net.devnet->relay(0).p2p_address);
  for (auto _ : state) {
    auto built = runtime::testing::run_blocking(pool, node::build_host(pool.executor()));
    auto connected = runtime::testing::run_blocking(pool, built->host->connect(address));
    if (!connected) {
      state.SkipWithError("the relay did not answer");
      break;
    }
    state.PauseTiming();
    runtime::testing::run_blocking(pool, built->host->stop());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareBuildHostAndDial)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
