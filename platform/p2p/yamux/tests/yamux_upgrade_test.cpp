// The Yamux muxer over Noise over an in-memory connection, as the host stacks them: streams
// opened by either side, transfers larger than the window on several streams at once, reset,
// and the end of the connection reaching acceptors and streams.

#include "platform/p2p/yamux/yamux_upgrade.hpp"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>

#include "platform/p2p/noise/noise_upgrade.hpp"
#include "platform/p2p/transport/memory_connection.hpp"
#include "platform/p2p/yamux/errors.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace p2p::yamux {
namespace {

using boost::asio::experimental::awaitable_operators::operator&&;
using Scenario = std::function<Awaitable<void>(Muxer& client, Muxer& server)>;

// The kind of a failed result; nullopt for a success. (Coroutines cannot use ASSERT_*.)
template <class T>
std::optional<ErrorKind> failure_kind(const Result<T>& result) {
  if (result) {
    return std::nullopt;
  }
  return result.error().kind;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  }
  return bytes;
}

// Reads until the end of the stream; stops at the first failure.
Awaitable<Bytes> read_all(ByteStream& stream) {
  Bytes all;
  Bytes buffer(10000);
  for (;;) {
    auto got = co_await stream.read_some(buffer);
    if (!got || *got == 0) {
      co_return all;
    }
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

Awaitable<void> send_and_close(MuxedStream& stream, Bytes bytes) {
  const auto written = co_await stream.write_all(bytes);
  EXPECT_TRUE(written) << written.error().text;
  const auto closed = co_await stream.close();
  EXPECT_TRUE(closed);
}

Awaitable<void> run_scenario(std::unique_ptr<RawConnection> a, std::unique_ptr<RawConnection> b,
                             const Scenario& scenario) {
  const Keypair alice = *Keypair::from_seed(Bytes(32, 1));
  const Keypair bob = *Keypair::from_seed(Bytes(32, 2));
  noise::NoiseUpgrade noise;
  auto [secured_a, secured_b] =
      co_await (noise.secure(std::move(a), alice, p2p::Role::kInitiator, std::nullopt) &&
                noise.secure(std::move(b), bob, p2p::Role::kResponder, std::nullopt));
  YamuxUpgrade yamux;
  auto client = co_await yamux.start(std::move(*secured_a), p2p::Role::kInitiator);
  auto server = co_await yamux.start(std::move(*secured_b), p2p::Role::kResponder);
  co_await scenario(**client, **server);
  (void)co_await (*client)->close();
}

// Runs the scenario to its end on `threads` threads.
void run(const Scenario& scenario, std::size_t threads = 1) {
  runtime::ThreadPool pool(threads);
  auto [a, b] = make_memory_connection_pair();
  auto done = boost::asio::co_spawn(
      pool.executor(), run_scenario(std::move(a), std::move(b), scenario), boost::asio::use_future);
  done.get();
  // The muxers' readers end through work they post as they go; a pool stopped before that work
  // ran would keep each reader and its session forever.
  pool.join();
}

TEST(YamuxUpgrade, EitherSideOpensStreamsThatEchoUntilClosed) {
  run([](Muxer& client, Muxer& server) -> Awaitable<void> {
    struct Direction {
      Muxer* opener;
      Muxer* acceptor;
      std::uint32_t parity;  // of the opener's stream ids
    };
    const std::array<Direction, 2> directions{{{&client, &server, 1}, {&server, &client, 0}}};
    for (const auto& [opener, acceptor, parity] : directions) {
      auto opened = co_await opener->open_stream();
      EXPECT_TRUE(opened);
      EXPECT_EQ((*opened)->id() % 2, parity);
      // Brace-initialised temporaries stay out of co_await expressions: g++ 12 rejects them.
      const Bytes ping{'p', 'i', 'n', 'g'};
      co_await send_and_close(**opened, ping);
      auto accepted = co_await acceptor->accept_stream();
      EXPECT_TRUE(accepted);
      EXPECT_EQ((*accepted)->id(), (*opened)->id());
      Bytes request = co_await read_all(**accepted);
      EXPECT_EQ(request, ping);
      std::reverse(request.begin(), request.end());
      co_await send_and_close(**accepted, request);
      const Bytes reply = co_await read_all(**opened);
      EXPECT_EQ(reply, Bytes(ping.rbegin(), ping.rend()));
    }
  });
}

Awaitable<void> send_three(Muxer& client, std::size_t size) {
  auto first = co_await client.open_stream();
  auto second = co_await client.open_stream();
  auto third = co_await client.open_stream();
  co_await (send_and_close(**first, pattern(size, 1)) &&
            send_and_close(**second, pattern(size, 2)) &&
            send_and_close(**third, pattern(size, 3)));
}

Awaitable<void> receive_three(Muxer& server, std::size_t size) {
  auto first = co_await server.accept_stream();
  auto second = co_await server.accept_stream();
  auto third = co_await server.accept_stream();
  auto [one, two, three] = co_await (read_all(**first) && read_all(**second) && read_all(**third));
  EXPECT_EQ(one, pattern(size, 1));
  EXPECT_EQ(two, pattern(size, 2));
  EXPECT_EQ(three, pattern(size, 3));
}

TEST(YamuxUpgrade, TransfersBeyondTheWindowOnSeveralStreamsAtOnce) {
  constexpr std::size_t kSize = 4 * kInitialStreamWindow + 1234;
  // On several threads too, as the host runs it: streams are used from any of them.
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    run(
        [](Muxer& client, Muxer& server) -> Awaitable<void> {
          co_await (send_three(client, kSize) && receive_three(server, kSize));
        },
        threads);
  }
}

TEST(YamuxUpgrade, ResetReachesTheOtherSide) {
  run([](Muxer& client, Muxer& server) -> Awaitable<void> {
    auto opened = co_await client.open_stream();
    const Bytes one(1, 1);
    const auto written = co_await (*opened)->write_all(one);
    EXPECT_TRUE(written);
    auto accepted = co_await server.accept_stream();
    const auto reset = co_await (*accepted)->reset();
    EXPECT_TRUE(reset);
    Bytes buffer(4);
    const auto read = co_await (*opened)->read_some(buffer);
    EXPECT_EQ(failure_kind(read), ErrorKind::kReset);
    const auto late = co_await (*opened)->write_all(one);
    EXPECT_EQ(failure_kind(late), ErrorKind::kReset);
  });
}

TEST(YamuxUpgrade, ClosedConnectionEndsAcceptsAndStreams) {
  run([](Muxer& client, Muxer& server) -> Awaitable<void> {
    auto opened = co_await client.open_stream();
    const Bytes one(1, 'a');
    const auto written = co_await (*opened)->write_all(one);
    EXPECT_TRUE(written);
    auto accepted = co_await server.accept_stream();
    const auto closed = co_await client.close();
    EXPECT_TRUE(closed);

    // What arrived before the end is still read; then the stream reports the end.
    Bytes buffer(4);
    const auto first = co_await (*accepted)->read_some(buffer);
    EXPECT_EQ(first, std::size_t{1});
    const auto second = co_await (*accepted)->read_some(buffer);
    EXPECT_EQ(failure_kind(second), ErrorKind::kClosed);
    const auto next = co_await server.accept_stream();
    EXPECT_EQ(failure_kind(next), ErrorKind::kClosed);
    const std::array<Muxer*, 2> sides{&client, &server};
    for (Muxer* side : sides) {
      const auto refused = co_await side->open_stream();
      EXPECT_EQ(failure_kind(refused), ErrorKind::kClosed);
    }
  });
}

}  // namespace
}  // namespace p2p::yamux
