// Bulk transfer on one and on 16 streams, and connection set-up, on loopback: our host against
// a second host of ours, and the same against the js-libp2p peer, in the same run. Each stream
// carries 1 MiB to an echo service and reads it back.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/p2p/host/standard_stack.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "tests/interop/js_peer.hpp"

namespace {

using namespace p2p;

constexpr std::string_view kEcho = "/test/echo/1.0.0";
constexpr std::size_t kStreamBytes = 1 << 20;

template <class T>
T wait(runtime::ThreadPool& pool, Awaitable<T> task) {
  return runtime::testing::run_blocking(pool, std::move(task));
}

struct Bench {
  runtime::ThreadPool pool{3};
  Host dialer{pool.executor(), standard_host_parts(pool.executor(), Keypair::generate())};
  std::unique_ptr<Host> ours;
  std::unique_ptr<interop::JsPeer> js;
  Multiaddr target;
  runtime::TaskHandle echo;

  explicit Bench(bool against_js) {
    if (against_js) {
      js = std::make_unique<interop::JsPeer>();
      if (js->available()) {
        target = *Multiaddr::from_text(js->address());
      }
      return;
    }
    ours = std::make_unique<Host>(pool.executor(),
                                  standard_host_parts(pool.executor(), Keypair::generate()));
    auto bound = wait(pool, ours->listen(*Multiaddr::from_text("/ip4/127.0.0.1/tcp/0")));
    target = bound->front().with({MultiaddrProtocol::kP2p, ours->local_peer()});
    echo = runtime::spawn(pool.executor(),
                          serve(ours->accept_streams(std::string(kEcho)), pool.executor()));
  }
  ~Bench() {
    echo.abort();
    wait(pool, dialer.stop());
    if (ours) {
      wait(pool, ours->stop());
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

  static Awaitable<bool> send_all(MuxedStream& stream) {
    std::vector<std::uint8_t> payload(kStreamBytes, 0x5a);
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
  static Awaitable<bool> round_trip(Host& host, PeerId peer) {
    using boost::asio::experimental::awaitable_operators::operator&&;
    auto stream = co_await host.open_stream(peer, std::string(kEcho));
    if (!stream) {
      co_return false;
    }
    auto [sent, received] = co_await (send_all(**stream) && receive_all(**stream));
    co_return sent&& received == kStreamBytes;
  }
};

void transfer(benchmark::State& state, bool against_js) {
  Bench bench(against_js);
  if (!bench.ready()) {
    state.SkipWithError("js-libp2p peer not installed (run scripts/setup)");
    return;
  }
  auto peer = wait(bench.pool, bench.dialer.connect(bench.target));
  if (!peer) {
    state.SkipWithError(peer.error().text.c_str());
    return;
  }
  const auto streams = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<std::future<bool>> done;
    for (std::size_t i = 0; i < streams; ++i) {
      done.push_back(boost::asio::co_spawn(boost::asio::make_strand(bench.pool.executor()),
                                           Bench::round_trip(bench.dialer, *peer),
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
    auto peer = wait(bench.pool, bench.dialer.connect(bench.target));
    if (!peer) {
      state.SkipWithError(peer.error().text.c_str());
      return;
    }
    wait(bench.pool, bench.dialer.disconnect(*peer));
  }
}

void BM_TransferOurs(benchmark::State& state) {
  transfer(state, false);
}
void BM_TransferJs(benchmark::State& state) {
  transfer(state, true);
}
void BM_ConnectionSetupOurs(benchmark::State& state) {
  connection_setup(state, false);
}
void BM_ConnectionSetupJs(benchmark::State& state) {
  connection_setup(state, true);
}

BENCHMARK(BM_TransferOurs)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferJs)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionSetupOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionSetupJs)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
