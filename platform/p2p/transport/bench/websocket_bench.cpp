// The WebSocket transport beside plain TCP on loopback: 1 MiB written in 16 KiB pieces and read
// back on the other end, per iteration, over one connection kept open.
#include <benchmark/benchmark.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/p2p/transport/tcp_transport.hpp"
#include "platform/p2p/transport/websocket_transport.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace {

namespace asio = boost::asio;
using p2p::Awaitable;
constexpr std::size_t kPiece = 16 * 1024;
// A multiple of kPiece, so send makes exactly 64 writes and stops at the same byte count that
// receive waits for.
constexpr std::size_t kTotal = 1024 * 1024;

struct Pair {
  std::unique_ptr<p2p::Listener> listener;
  std::unique_ptr<p2p::RawConnection> dialler;
  std::unique_ptr<p2p::RawConnection> listening;
};

// Dials the address the listener reports, because the port asked for is 0 and the real one is
// known only after binding. Each value() throws if its step failed.
Awaitable<Pair> connect(p2p::Transport& transport, std::string listen_on) {
  using namespace asio::experimental::awaitable_operators;
  Pair pair;
  pair.listener =
      std::move((co_await transport.listen(p2p::Multiaddr::from_text(listen_on).value())).value());
  auto [dialled, accepted] =
      co_await (transport.dial(pair.listener->addresses().at(0)) && pair.listener->accept());
  pair.dialler = std::move(dialled.value());
  pair.listening = std::move(accepted.value());
  co_return pair;
}

Awaitable<void> send(p2p::ByteStream& stream) {
  const std::vector<std::uint8_t> piece(kPiece, 0x5a);
  for (std::size_t sent = 0; sent < kTotal; sent += kPiece) {
    (void)co_await stream.write_all(piece);
  }
}

Awaitable<void> receive(p2p::ByteStream& stream) {
  std::array<std::uint8_t, kPiece> buffer{};
  // A read may return less than a full piece, so the loop counts bytes and not reads.
  for (std::size_t received = 0; received < kTotal;) {
    received += (co_await stream.read_some(buffer)).value();
  }
}

void transfer(benchmark::State& state, p2p::Transport& transport, runtime::ThreadPool& pool,
              const char* listen_on) {
  // Blocks the calling thread until the coroutine has finished on the pool, and rethrows what it
  // threw.
  auto on_pool = [&](auto task) {
    return asio::co_spawn(asio::make_strand(pool.executor()), std::move(task), asio::use_future)
        .get();
  };
  // Connected before the timed loop, so set-up is not part of the measurement.
  Pair pair = on_pool(connect(transport, listen_on));
  for (auto _ : state) {
    // The coroutine reads its captures through this temporary closure, which lives long enough
    // only because on_pool waits for the end of the coroutine within the same expression.
    on_pool([&]() -> Awaitable<int> {
      using namespace asio::experimental::awaitable_operators;
      // Both sides run together: a sender alone could fill the socket buffers and wait for a
      // reader that has not started.
      co_await (send(*pair.dialler) && receive(*pair.listening));
      co_return 0;
    }());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTotal));
  pair.listener->close();
}

void BM_TcpTransfer(benchmark::State& state) {
  runtime::ThreadPool pool(2);
  p2p::TcpTransport transport(pool.executor());
  transfer(state, transport, pool, "/ip4/127.0.0.1/tcp/0");
}
// The transfer runs on pool threads while this one waits, so its own CPU time would say little;
// wall time is used.
BENCHMARK(BM_TcpTransfer)->UseRealTime();

void BM_WebSocketTransfer(benchmark::State& state) {
  runtime::ThreadPool pool(2);
  p2p::transport::WebSocketTransport transport(pool.executor());
  transfer(state, transport, pool, "/ip4/127.0.0.1/tcp/0/ws");
}
BENCHMARK(BM_WebSocketTransfer)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
