// Bulk transfer on one and on 16 streams, and connection set-up to the first stream, on loopback:
// our host against a second host of ours (each on a loop of its own, and both on one pool of four
// threads, as the node runs its network), the same against the js-libp2p peer, and a go-libp2p
// node against a second one (it runs the load and times it), in the same run. Each stream carries
// 1 MiB to an echo service and reads it back while it writes; a connection set-up ends when one
// byte came back on its first echo stream.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "bench/p2p/js_node.hpp"
#include "bench/p2p/our_node.hpp"
#include "platform/p2p/host/standard_stack.hpp"
#include "platform/runtime/heap.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace {

using namespace p2p;

constexpr std::string_view kEcho = "/test/echo/1.0.0";
constexpr std::size_t kStreamBytes = 1 << 20;

template <class T>
T wait(runtime::ThreadPool& pool, Awaitable<T> task) {
  return runtime::testing::run_blocking(pool, std::move(task));
}

// Each of our hosts runs on a loop of its own with one thread, as a node in a process of its own,
// or both on one pool of `shared_threads` threads, as the node runs its network.
struct Bench {
  std::shared_ptr<runtime::ThreadPool> pool;  // the dialer's
  std::shared_ptr<runtime::ThreadPool> listener_pool;
  Host dialer{pool->executor(), standard_host_parts(pool->executor(), Keypair::generate())};
  std::unique_ptr<Host> ours;
  std::unique_ptr<interop::JsPeer> js;
  Multiaddr target;
  runtime::TaskHandle echo;

  explicit Bench(bool against_js, std::size_t shared_threads = 0)
      : Bench(against_js, bench::shared_pool(shared_threads)) {}
  Bench(bool against_js, const std::shared_ptr<runtime::ThreadPool>& shared)
      : pool(bench::node_loop(shared)), listener_pool(bench::node_loop(shared)) {
    if (against_js) {
      js = std::make_unique<interop::JsPeer>();
      if (js->available()) {
        target = *Multiaddr::from_text(js->address());
      }
      return;
    }
    ours =
        std::make_unique<Host>(listener_pool->executor(),
                               standard_host_parts(listener_pool->executor(), Keypair::generate()));
    auto bound = wait(*listener_pool, ours->listen(*Multiaddr::from_text("/ip4/127.0.0.1/tcp/0")));
    target = bound->front().with({MultiaddrProtocol::kP2p, ours->local_peer()});
    echo = runtime::spawn(listener_pool->executor(), serve(ours->accept_streams(std::string(kEcho)),
                                                           listener_pool->executor()));
  }
  ~Bench() {
    echo.abort();
    wait(*pool, dialer.stop());
    if (ours) {
      wait(*listener_pool, ours->stop());
    }
  }
  bool ready() const { return !target.components().empty(); }

  static Awaitable<void> serve(runtime::Receiver<InboundStream> inbound,
                               boost::asio::any_io_executor executor) {
    while (auto next = co_await inbound.recv()) {
      runtime::spawn(executor, [](std::unique_ptr<MuxedStream> stream) -> Awaitable<void> {
        std::vector<std::uint8_t> buffer(64 * 1024);
        for (;;) {
          auto got = co_await stream->read_some(buffer);
          if (!got || *got == 0 || !co_await stream->write_all(std::span(buffer).first(*got))) {
            break;
          }
        }
        co_await stream->close();
      }(std::move(next->stream)));
    }
  }

  static Awaitable<bool> send_all(MuxedStream& stream, std::span<const std::uint8_t> payload) {
    const bool sent = (co_await stream.write_all(payload)).has_value();
    co_await stream.close();
    co_return sent;
  }

  static Awaitable<std::size_t> receive_all(MuxedStream& stream) {
    std::size_t total = 0;
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
      auto got = co_await stream.read_some(buffer);
      if (!got || *got == 0) {
        co_return total;
      }
      total += *got;
    }
  }

  // Reads while it writes: the echo sends back as it receives, and flow control would stall a
  // sender that read nothing until it had written everything.
  static Awaitable<bool> round_trip(Host& host, PeerId peer,
                                    std::span<const std::uint8_t> payload) {
    using boost::asio::experimental::awaitable_operators::operator&&;
    auto stream = co_await host.open_stream(peer, std::string(kEcho));
    if (!stream) {
      co_return false;
    }
    auto [sent, received] = co_await (send_all(**stream, payload) && receive_all(**stream));
    co_return sent&& received == kStreamBytes;
  }

  // Connects, opens the first echo stream and has one byte echoed, then disconnects.
  Awaitable<bool> first_stream() {
    auto peer = co_await dialer.connect(target);
    if (!peer) {
      co_return false;
    }
    auto stream = co_await dialer.open_stream(*peer, std::string(kEcho));
    std::uint8_t byte = 0x5a;
    const bool echoed = stream && co_await (*stream)->write_all(std::span(&byte, 1)) &&
                        co_await (*stream)->read_some(std::span(&byte, 1)) == std::size_t{1};
    co_await dialer.disconnect(*peer);
    co_return echoed;
  }
};

void transfer(benchmark::State& state, bool against_js, std::size_t shared_threads = 0) {
  Bench bench(against_js, shared_threads);
  if (!bench.ready()) {
    state.SkipWithError("js-libp2p peer not installed (run scripts/setup)");
    return;
  }
  auto peer = wait(*bench.pool, bench.dialer.connect(bench.target));
  if (!peer) {
    state.SkipWithError(peer.error().text.c_str());
    return;
  }
  const auto streams = static_cast<std::size_t>(state.range(0));
  // Made once and read by every stream: the go-libp2p node writes a stream's megabyte from one
  // 64 KiB chunk, and a fresh megabyte per stream would time the page faults of its first touch.
  const std::vector<std::uint8_t> payload(kStreamBytes, 0x5a);
  for (auto _ : state) {
    std::vector<std::future<bool>> done;
    for (std::size_t i = 0; i < streams; ++i) {
      done.push_back(boost::asio::co_spawn(boost::asio::make_strand(bench.pool->executor()),
                                           Bench::round_trip(bench.dialer, *peer, payload),
                                           boost::asio::use_future));
    }
    for (auto& one : done) {
      if (!one.get()) {
        state.SkipWithError("a transfer failed");
        return;
      }
    }
  }
  const auto per_iteration = static_cast<std::int64_t>(streams * kStreamBytes * 2);
  state.SetBytesProcessed(state.iterations() * per_iteration);
}

void connection_setup(benchmark::State& state, bool against_js) {
  Bench bench(against_js);
  if (!bench.ready()) {
    state.SkipWithError("js-libp2p peer not installed (run scripts/setup)");
    return;
  }
  for (auto _ : state) {
    if (!wait(*bench.pool, bench.first_stream())) {
      state.SkipWithError("a connection set-up failed");
      return;
    }
  }
}

// One go-libp2p node runs `command` against a second one; each iteration is the time it reports.
void go_load(benchmark::State& state, const std::string& command) {
  bench::GoNode server;
  bench::GoNode client;
  if (!server.available() || !client.available()) {
    state.SkipWithError(bench::GoNode::kMissing.data());
    return;
  }
  const std::string line = R"({"addr":")" + server.address() + "\"," + command + "}";
  for (auto _ : state) {
    const auto reply = client.command(line);
    const auto elapsed = bench::reply_integers(reply, "elapsed");
    if (!bench::reply_ok(reply) || elapsed.empty()) {
      state.SkipWithError(bench::reply_error(reply).c_str());
      return;
    }
    state.SetIterationTime(static_cast<double>(elapsed.front()) / 1e9);
  }
}

void BM_TransferOurs(benchmark::State& state) {
  transfer(state, false);
}
void BM_TransferOursSharedPool(benchmark::State& state) {
  transfer(state, false, 4);
}
void BM_TransferJs(benchmark::State& state) {
  transfer(state, true);
}
void BM_TransferGo(benchmark::State& state) {
  go_load(state, R"("cmd":"bulk","streams":)" + std::to_string(state.range(0)) + R"(,"bytes":)" +
                     std::to_string(kStreamBytes));
  state.SetBytesProcessed(state.iterations() * state.range(0) *
                          static_cast<std::int64_t>(kStreamBytes) * 2);
}
void BM_ConnectionSetupOurs(benchmark::State& state) {
  connection_setup(state, false);
}
void BM_ConnectionSetupJs(benchmark::State& state) {
  connection_setup(state, true);
}
void BM_ConnectionSetupGo(benchmark::State& state) {
  go_load(state, R"("cmd":"dials","count":1)");
}

BENCHMARK(BM_TransferOurs)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferOursSharedPool)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferJs)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferGo)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionSetupOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionSetupJs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionSetupGo)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Our hosts run with the heap the node's process keeps (src/node/network/headless_main.cpp).
int main(int argc, char** argv) {
  runtime::keep_freed_heap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
