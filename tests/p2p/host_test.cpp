#include <gtest/gtest.h>

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <functional>

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/ping/testing/host_fixture.hpp"

namespace p2p {
namespace {

using namespace p2p::testing;

class HostPair : public ::testing::Test {
 protected:
  runtime::ThreadPool pool{3};
  std::unique_ptr<Host> a = make_host(pool);
  std::unique_ptr<Host> b = make_host(pool);
  Multiaddr a_address = listen_on_loopback(pool, *a);

  void TearDown() override {
    run_blocking(pool, a->stop());
    run_blocking(pool, b->stop());
  }
};

TEST_F(HostPair, DialByAddressAuthenticatesAndPingsBothWays) {
  auto peer = run_blocking(pool, b->connect(a_address));
  ASSERT_TRUE(peer.has_value()) << peer.error().text;
  EXPECT_EQ(*peer, a->local_peer());

  auto on_a = next_event_of<ConnectionEstablished>(pool, *a);
  ASSERT_TRUE(on_a.has_value());
  EXPECT_EQ(on_a->peer, b->local_peer());
  EXPECT_EQ(on_a->role, Role::kResponder);
  EXPECT_TRUE(a->is_connected(b->local_peer()));

  for (Host* host : {a.get(), b.get()}) {
    auto ping = next_event_of<BehaviourEvent>(pool, *host);
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->behaviour, "ping");
    const auto* result = ping::HostBehaviour::event_of(*ping);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->round_trip.has_value()) << result->round_trip.error().text;
  }
}

// The dialler's event names the address its dial was given, peer id or not; the other side's
// names none.
TEST_F(HostPair, AConnectionTellsTheAddressItsDialWasGiven) {
  const Multiaddr named =
      *Multiaddr::from_text(a_address.to_text() + "/p2p/" + a->local_peer().to_text());
  for (const Multiaddr& given : {a_address, named}) {
    ASSERT_TRUE(run_blocking(pool, b->connect(given)).has_value()) << given.to_text();
    auto on_b = next_event_of<ConnectionEstablished>(pool, *b);
    ASSERT_TRUE(on_b.has_value());
    EXPECT_EQ(on_b->dialled, std::optional<Multiaddr>(given));
    EXPECT_EQ(on_b->peer, a->local_peer());
    auto on_a = next_event_of<ConnectionEstablished>(pool, *a);
    ASSERT_TRUE(on_a.has_value());
    EXPECT_FALSE(on_a->dialled.has_value());
  }
}

TEST_F(HostPair, StreamsCarryLargeAndConcurrentTransfers) {
  auto echo = serve_echo(pool, *a);
  ASSERT_TRUE(run_blocking(pool, b->connect(a_address)).has_value());
  const PeerId peer = a->local_peer();

  auto large = pattern(1'500'000, 7);
  auto back = run_blocking(pool, echo_through(*b, peer, large));
  ASSERT_TRUE(back.has_value()) << back.error().text;
  EXPECT_TRUE(*back == large);

  constexpr int kStreams = 16;
  std::vector<std::future<Result<std::vector<std::uint8_t>>>> results;
  for (int i = 0; i < kStreams; ++i) {
    results.push_back(boost::asio::co_spawn(
        boost::asio::make_strand(pool.executor()),
        echo_through(*b, peer, pattern(100'000, static_cast<std::uint8_t>(i))),
        boost::asio::use_future));
  }
  for (int i = 0; i < kStreams; ++i) {
    auto got = results[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_TRUE(*got == pattern(100'000, static_cast<std::uint8_t>(i))) << "stream " << i;
  }
  echo.abort();
}

TEST_F(HostPair, UnknownProtocolIsRefusedAndTheConnectionLives) {
  auto echo = serve_echo(pool, *a);
  ASSERT_TRUE(run_blocking(pool, b->connect(a_address)).has_value());
  auto refused = run_blocking(pool, b->open_stream(a->local_peer(), "/ipfs/id/1.0.0"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::kUnsupported);
  auto after = run_blocking(pool, echo_through(*b, a->local_peer(), pattern(10, 1)));
  ASSERT_TRUE(after.has_value()) << after.error().text;
  EXPECT_TRUE(*after == pattern(10, 1));
  echo.abort();
}

// After the first stream of a protocol, the next ones are selected lazily: a dialer that reads
// before it writes still gets the listener's bytes, and one that only closes still ends the
// stream the listener sees.
TEST_F(HostPair, LaterStreamsOfAnAcceptedProtocolWork) {
  const std::string greet = "/test/greet/1.0.0";
  auto greeter = runtime::spawn(pool.executor(),
                                [](runtime::Receiver<InboundStream> inbound) -> Awaitable<void> {
                                  while (auto next = co_await inbound.recv()) {
                                    const std::vector<std::uint8_t> hello{'h', 'i'};
                                    co_await next->stream->write_all(hello);
                                    std::array<std::uint8_t, 1> byte{};
                                    // The dialer's close ends what it sends.
                                    const auto end = co_await next->stream->read_some(byte);
                                    EXPECT_EQ(end, std::size_t{0});
                                    co_await next->stream->close();
                                  }
                                }(a->accept_streams(greet)));
  ASSERT_TRUE(run_blocking(pool, b->connect(a_address)).has_value());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto greeting = run_blocking(
        pool, [](Host& host, PeerId peer, std::string protocol) -> Awaitable<Result<std::string>> {
          auto stream = co_await host.open_stream(peer, std::move(protocol));
          if (!stream) {
            co_return std::unexpected(stream.error());
          }
          std::array<std::uint8_t, 2> hello{};
          if (auto read = co_await read_exact(**stream, hello); !read) {
            co_return std::unexpected(read.error());
          }
          if (auto closed = co_await (*stream)->close(); !closed) {
            co_return std::unexpected(closed.error());
          }
          co_return std::string(hello.begin(), hello.end());
        }(*b, a->local_peer(), greet));
    ASSERT_TRUE(greeting.has_value()) << greeting.error().text;
    EXPECT_EQ(*greeting, "hi");
  }
  greeter.abort();
}

// A lazily selected stream that reads while it writes more than the windows hold (to a service
// that writes back as it reads): the read must not wait for the write that carries the opening,
// or neither side ever reads again.
TEST_F(HostPair, LazilySelectedStreamReadsWhileItWrites) {
  const std::string mirror = "/test/mirror/1.0.0";
  auto mirroring = runtime::spawn(
      pool.executor(), [](runtime::Receiver<InboundStream> inbound) -> Awaitable<void> {
        while (auto next = co_await inbound.recv()) {
          std::vector<std::uint8_t> buffer(64 * 1024);
          for (;;) {
            auto got = co_await next->stream->read_some(buffer);
            if (!got || *got == 0) {
              break;
            }
            auto written = co_await next->stream->write_all(std::span(buffer).first(*got));
            if (!written) {
              break;
            }
          }
          co_await next->stream->close();
        }
      }(a->accept_streams(mirror)));
  ASSERT_TRUE(run_blocking(pool, b->connect(a_address)).has_value());
  const auto payload = pattern(2'000'000, 3);
  for (int i = 0; i < 2; ++i) {  // the second stream is selected lazily
    SCOPED_TRACE(i);
    auto back = run_blocking(
        pool,
        [](Host& host, PeerId peer, std::string protocol,
           const std::vector<std::uint8_t>& bytes) -> Awaitable<Result<std::vector<std::uint8_t>>> {
          using boost::asio::experimental::awaitable_operators::operator&&;
          auto stream = co_await host.open_stream(peer, std::move(protocol));
          if (!stream) {
            co_return std::unexpected(stream.error());
          }
          auto send = [](MuxedStream& s, const std::vector<std::uint8_t>& all) -> Awaitable<bool> {
            const bool sent = (co_await s.write_all(all)).has_value();
            co_await s.close();
            co_return sent;
          };
          auto sending = send(**stream, bytes);
          auto reading = read_to_end(**stream);
          auto [sent, read] = co_await (std::move(sending) && std::move(reading));
          if (!sent) {
            co_return fail(ErrorKind::kIo, "write failed");
          }
          co_return read;
        }(*b, a->local_peer(), mirror, payload));
    ASSERT_TRUE(back.has_value()) << back.error().text;
    EXPECT_TRUE(*back == payload);
  }
  mirroring.abort();
}

// write_all_and_close on the first stream of a protocol and on lazily selected ones, with a
// payload that goes out with the opening and one too large for that: the listener reads the
// payload to its end each time and echoes it.
TEST_F(HostPair, WriteAllAndCloseReachesTheListenerWholeOnEveryStream) {
  auto echo = serve_echo(pool, *a);
  ASSERT_TRUE(run_blocking(pool, b->connect(a_address)).has_value());
  for (const std::size_t size : {std::size_t{40}, std::size_t{100'000}}) {
    for (int i = 0; i < 3; ++i) {  // the first stream negotiates, the later ones are lazy
      SCOPED_TRACE(::testing::Message() << size << " bytes, stream " << i);
      const auto payload = pattern(size, static_cast<std::uint8_t>(i));
      auto back = run_blocking(
          pool,
          [](Host& host, PeerId peer,
             std::vector<std::uint8_t> bytes) -> Awaitable<Result<std::vector<std::uint8_t>>> {
            auto stream = co_await host.open_stream(peer, std::string(kEcho));
            if (!stream) {
              co_return std::unexpected(stream.error());
            }
            if (auto sent = co_await (*stream)->write_all_and_close(bytes); !sent) {
              co_return std::unexpected(sent.error());
            }
            co_return co_await read_to_end(**stream);
          }(*b, a->local_peer(), payload));
      ASSERT_TRUE(back.has_value()) << back.error().text;
      EXPECT_TRUE(*back == payload);
    }
  }
  echo.abort();
}

TEST_F(HostPair, WrongExpectedPeerFailsTheDialNamingThatPeer) {
  const PeerId someone_else = PeerId::from_public_key(Keypair::generate().public_key());
  const Multiaddr wrong = a_address.without_peer_id().with({MultiaddrProtocol::kP2p, someone_else});
  auto dialled = run_blocking(pool, b->connect(wrong));
  ASSERT_FALSE(dialled.has_value());
  EXPECT_EQ(dialled.error().kind, ErrorKind::kSecurity);
  EXPECT_NE(dialled.error().text.find("expected"), std::string::npos) << dialled.error().text;
  auto event = next_event_of<OutgoingConnectionError>(pool, *b);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->peer, someone_else);
  EXPECT_FALSE(b->is_connected(a->local_peer()));
}

TEST_F(HostPair, DisconnectClosesTheConnectionOnBothSides) {
  ASSERT_TRUE(run_blocking(pool, b->connect(a_address)).has_value());
  EXPECT_TRUE(run_blocking(pool, b->disconnect(a->local_peer())));
  auto closed_b = next_event_of<ConnectionClosed>(pool, *b);
  ASSERT_TRUE(closed_b.has_value());
  EXPECT_FALSE(closed_b->cause.has_value());
  auto closed_a = next_event_of<ConnectionClosed>(pool, *a);
  ASSERT_TRUE(closed_a.has_value());
  EXPECT_EQ(closed_a->peer, b->local_peer());
  EXPECT_FALSE(run_blocking(pool, b->disconnect(a->local_peer())));
  auto stream = run_blocking(pool, b->open_stream(a->local_peer(), std::string(kEcho)));
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().kind, ErrorKind::kClosed);
}

// Callers aborted while the host runs their open_stream or listen on its strand, hundreds of
// times: the abort races the operation's end, the caller ends completed or aborted, and the host
// goes on serving. Awaiting co_spawn onto the host's strand in their place fails this under the
// address sanitizer (the abort reaches a cancellation signal already freed).
TEST_F(HostPair, CallersAbortedWhileTheHostRunsTheirCallEndCleanly) {
  auto echo = serve_echo(pool, *a);
  ASSERT_TRUE(run_blocking(pool, b->connect(a_address)).has_value());
  struct Operation {
    const char* name;
    std::function<Awaitable<void>(Host&, PeerId)> call;
  };
  const Operation operations[] = {
      {"open_stream",
       [](Host& host, PeerId peer) -> Awaitable<void> {
         co_await host.open_stream(peer, std::string(kEcho));
       }},
      {"listen",
       [](Host& host, PeerId) -> Awaitable<void> {
         co_await host.listen(*Multiaddr::from_text("/ip4/127.0.0.1/tcp/0"));
       }},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.name);
    for (int round = 0; round < 200; ++round) {
      auto caller = runtime::spawn(pool.executor(), operation.call(*b, a->local_peer()));
      caller.abort();
      const auto outcome = run_blocking(pool, caller.join());
      ASSERT_NE(outcome, runtime::TaskOutcome::kFailed) << "round " << round;
    }
  }
  auto after = run_blocking(pool, echo_through(*b, a->local_peer(), pattern(10, 3)));
  ASSERT_TRUE(after.has_value()) << after.error().text;
  EXPECT_TRUE(*after == pattern(10, 3));
  echo.abort();
}

TEST(Host, RefusesAddressesNoTransportServes) {
  runtime::ThreadPool pool(1);
  auto host = make_host(pool);
  for (const char* text : {"/dns4/localhost/tcp/1", "/ip4/127.0.0.1/tcp/1/wss"}) {
    auto dialled = host->dial(*Multiaddr::from_text(text));
    ASSERT_FALSE(dialled.has_value()) << text;
    EXPECT_EQ(dialled.error().kind, ErrorKind::kUnsupported);
  }
  auto self =
      host->dial(*Multiaddr::from_text("/ip4/127.0.0.1/tcp/1/p2p/" + host->local_peer().to_text()));
  ASSERT_FALSE(self.has_value());
  EXPECT_EQ(self.error().text, host_errors::kConnectedToSelf);
  run_blocking(pool, host->stop());
}

// A stop that comes while a connection is still closing (its peer has just left) ends only
// once that connection has closed: nothing of the host runs on after stop().
TEST(Host, StopWaitsForAConnectionThatIsClosingAlready) {
  runtime::ThreadPool pool(3);
  for (int round = 0; round < 10; ++round) {
    auto a = make_host(pool);
    auto b = make_host(pool);
    const Multiaddr address = listen_on_loopback(pool, *a);
    ASSERT_TRUE(run_blocking(pool, b->connect(address)).has_value());
    ASSERT_TRUE(next_event_of<ConnectionEstablished>(pool, *a).has_value());
    run_blocking(pool, b->stop());
    run_blocking(pool, a->stop());
    EXPECT_FALSE(a->is_connected(b->local_peer())) << "round " << round;
  }
}

}  // namespace
}  // namespace p2p
