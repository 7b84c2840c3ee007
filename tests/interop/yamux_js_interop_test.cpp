// Noise and Yamux against js-libp2p (tests/interop/peer.mjs) over TCP on loopback, both ways:
// this stack dials the js peer and echoes 1 MB through its echo protocol, and the js peer dials
// this stack and echoes 100 kB through ours; then the js peer echoes 64 KiB on each of 64
// streams it opens at once through a host of ours. The upgrade is the host's: multistream-select
// of "/noise", the handshake, multistream-select of "/yamux/1.0.0", the session.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <string>

#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/p2p/noise/noise_upgrade.hpp"
#include "platform/p2p/ping/testing/host_fixture.hpp"
#include "platform/p2p/transport/tcp_transport.hpp"
#include "platform/p2p/transport/upgrader.hpp"
#include "platform/p2p/yamux/yamux_upgrade.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "tests/interop/js_peer.hpp"
#include "tests/interop/yamux_interop_stack.hpp"

namespace p2p::yamux {
namespace {

using testing::kEcho;
constexpr std::size_t kPayload = 1000000;  // several windows' worth

using testing::Stack;

Awaitable<Bytes> read_to_end(ByteStream& stream) {
  Bytes all;
  Bytes buffer(16384);
  for (;;) {
    auto got = co_await stream.read_some(buffer);
    if (!got || *got == 0) {
      co_return all;
    }
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

Awaitable<std::string> dial_and_echo(Stack& stack, Multiaddr address, PeerId peer) {
  TcpTransport tcp(co_await boost::asio::this_coro::executor);
  auto raw = co_await tcp.dial(address);
  if (!raw) {
    co_return "dial: " + raw.error().text;
  }
  auto upgraded =
      co_await upgrade_connection(stack.upgrade, std::move(*raw), p2p::Role::kInitiator, peer);
  if (!upgraded) {
    co_return "upgrade: " + upgraded.error().text;
  }
  auto stream = co_await upgraded->muxer->open_stream();
  if (!stream) {
    co_return "open: " + stream.error().text;
  }
  const std::vector<std::string> protocols{kEcho};
  auto selected = co_await multistream::select_outbound(**stream, protocols);
  if (!selected) {
    co_return "select: " + selected.error().text;
  }
  Bytes payload(kPayload);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<std::uint8_t>(i % 251);
  }
  const auto written = co_await (*stream)->write_all(payload);
  const auto closed = co_await (*stream)->close();
  const Bytes echoed = co_await read_to_end(**stream);
  (void)co_await upgraded->muxer->close();
  if (!written || !closed) {
    co_return "write or close failed";
  }
  co_return echoed == payload ? "echoed" : "echo differs (" + std::to_string(echoed.size()) + ")";
}

TEST(JsInterop, DialsTheJsPeerAndEchoes) {
  interop::JsPeer js;
  if (!js.available()) {
    GTEST_SKIP() << "js-libp2p peer not installed (run scripts/setup)";
  }
  const auto address = Multiaddr::from_text(js.address());
  const auto peer = PeerId::from_text(js.peer_id());
  ASSERT_TRUE(address && peer) << js.address();
  Stack stack;
  runtime::ThreadPool pool(2);
  auto outcome = boost::asio::co_spawn(pool.executor(), dial_and_echo(stack, *address, *peer),
                                       boost::asio::use_future);
  EXPECT_EQ(outcome.get(), "echoed");
}

struct Served {
  std::string status;
  std::unique_ptr<Muxer> muxer;  // kept until the js peer has reported
};

// Takes one connection and serves the echo protocol on its first stream.
Awaitable<Served> accept_and_echo(Stack& stack, Listener& listener) {
  auto raw = co_await listener.accept();
  if (!raw) {
    co_return Served{"accept: " + raw.error().text, nullptr};
  }
  auto upgraded = co_await upgrade_connection(stack.upgrade, std::move(*raw), p2p::Role::kResponder,
                                              std::nullopt);
  if (!upgraded) {
    co_return Served{"upgrade: " + upgraded.error().text, nullptr};
  }
  auto stream = co_await upgraded->muxer->accept_stream();
  if (!stream) {
    co_return Served{"accept stream: " + stream.error().text, std::move(upgraded->muxer)};
  }
  const std::vector<std::string> protocols{kEcho};
  auto selected = co_await multistream::select_inbound(**stream, protocols);
  if (!selected) {
    co_return Served{"select: " + selected.error().text, std::move(upgraded->muxer)};
  }
  Bytes buffer(16384);
  for (;;) {
    auto got = co_await (*stream)->read_some(buffer);
    if (!got || *got == 0) {
      break;
    }
    const auto written = co_await (*stream)->write_all(std::span(buffer).first(*got));
    if (!written) {
      co_return Served{"echo: " + written.error().text, std::move(upgraded->muxer)};
    }
  }
  (void)co_await (*stream)->close();
  co_return Served{"served", std::move(upgraded->muxer)};
}

Awaitable<Result<std::unique_ptr<Listener>>> listen_on_loopback() {
  TcpTransport tcp(co_await boost::asio::this_coro::executor);
  co_return co_await tcp.listen(*Multiaddr::from_text("/ip4/127.0.0.1/tcp/0"));
}

TEST(JsInterop, TheJsPeerDialsUsAndEchoes) {
  interop::JsPeer js;
  if (!js.available()) {
    GTEST_SKIP() << "js-libp2p peer not installed (run scripts/setup)";
  }
  Stack stack;
  runtime::ThreadPool pool(2);
  auto listener =
      boost::asio::co_spawn(pool.executor(), listen_on_loopback(), boost::asio::use_future).get();
  ASSERT_TRUE(listener) << listener.error().text;
  auto served = boost::asio::co_spawn(pool.executor(), accept_and_echo(stack, **listener),
                                      boost::asio::use_future);
  const Multiaddr ours = (*listener)->addresses().at(0).with(
      {MultiaddrProtocol::kP2p, PeerId::from_public_key(stack.identity.public_key())});
  const std::string reply = js.command("echo " + ours.to_text() + " 100000 1");
  EXPECT_EQ(interop::json_field(reply, "ok"), "true") << reply;
  EXPECT_EQ(served.get().status, "served");
  (*listener)->close();
}

// js-libp2p reserves a stream's id before it writes the stream's first frame, so streams it
// opens at once may reach us out of order; each stream here also carries data both ways.
TEST(JsInterop, TheJsPeerEchoesOnManyStreamsOpenedAtOnce) {
  interop::JsPeer js;
  if (!js.available()) {
    GTEST_SKIP() << "js-libp2p peer not installed (run scripts/setup)";
  }
  runtime::ThreadPool pool(2);
  auto host = p2p::testing::make_host(pool);
  const Multiaddr ours = p2p::testing::listen_on_loopback(pool, *host);
  const auto echo = p2p::testing::serve_echo(pool, *host);
  const std::string reply = js.command("echo " + ours.to_text() + " 65536 64");
  EXPECT_EQ(interop::json_field(reply, "ok"), "true") << reply;
  echo.abort();
  p2p::testing::run_blocking(pool, host->stop());
}

}  // namespace
}  // namespace p2p::yamux
