/*
 * Drives the WebSocket transport over real loopback sockets, from dialling and listening through
 * data exchange to closing. Most checks go through a shared harness: a listener is bound to port
 * 0, its real port is read back into a dial address, and the server and client coroutines then run
 * together, recording what each received in one shared result. The remaining tests cover addresses
 * the transport must turn away, connects and upgrades that fail, and a peer that disappears
 * without a closing handshake. The single-threaded tests pass one io_context to each step, and
 * work left pending by an earlier step stays on that context.
 */
#include "platform/p2p/transport/websocket_transport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <optional>
#include <vector>

#include "platform/p2p/transport/tests/dead_connection_probe.hpp"
#include "platform/p2p/transport/websocket_errors.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/tests/run_on_context.hpp"

namespace p2p::transport {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

using runtime::testing::run_on_context;

// For texts known to parse: value() is called with no check first, so a malformed address is a
// mistake in the test itself.
Multiaddr address(const std::string& text) {
  return Multiaddr::from_text(text).value();
}

// A failed listen becomes nullptr and not a test failure, which lets a caller decide whether the
// failure is acceptable, as the IPv6 case does.
std::unique_ptr<Listener> listen_on(asio::io_context& io, WebSocketTransport& transport,
                                    const std::string& text) {
  auto listener = run_on_context(io, transport.listen(address(text)));
  return listener ? std::move(*listener) : nullptr;
}

// Component 1 of a listener's address is the TCP port, after the host at 0. The listener reports
// the bound endpoint, so a request for port 0 yields the port the system picked.
std::uint16_t port_of(const Listener& listener) {
  return std::get<std::uint16_t>(listener.addresses().at(0).components().at(1).value);
}

// Loops because one read may return only part of a message. A failed read or an end of stream
// stops it early, so a short result shows up in the caller's comparison. Nothing trims the last
// read: if the peer sends more than `size`, the result can be longer as well.
Awaitable<Bytes> read_exactly(ByteStream& connection, std::size_t size) {
  Bytes received;
  std::array<std::uint8_t, 4096> buffer{};
  while (received.size() < size) {
    const auto got = co_await connection.read_some(buffer);
    if (!got || *got == 0) {
      break;
    }
    received.insert(received.end(), buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  co_return received;
}

struct Exchange {
  Bytes server_received;
  Bytes client_received;
  // Stays empty when the last read fails and holds 0 when the client closed properly, so comparing
  // with 0 tells a clean close from a broken connection.
  std::optional<std::size_t> server_read_after_close;
};

// The server's side: takes one connection, reads `size` bytes, answers "pong", reads the close.
Awaitable<void> serve(Listener& listener, std::size_t size, Exchange& result) {
  auto accepted = co_await listener.accept();
  if (!accepted) {
    ADD_FAILURE() << accepted.error().text;
    co_return;
  }
  auto& server = **accepted;
  result.server_received = co_await read_exactly(server, size);
  const Bytes pong = {'p', 'o', 'n', 'g'};
  EXPECT_TRUE(co_await server.write_all(pong));
  std::array<std::uint8_t, 16> rest{};
  // This read also lets the client finish: Beast answers a close frame while a read is in
  // progress, and the client's close() waits for that answer.
  const auto last = co_await server.read_some(rest);
  if (last) result.server_read_after_close = *last;
}

// The client's side: sends `payload` in pieces, reads "pong", closes.
Awaitable<void> call(WebSocketTransport& transport, std::string target, Bytes payload,
                     Exchange& result) {
  auto client = co_await transport.dial(address(target));
  if (!client) {
    ADD_FAILURE() << target << ": " << client.error().text;
    co_return;
  }
  // Rounding up gives at most three pieces and never a step of zero. For 70,000 bytes the piece is
  // 23,334, so the writes carry 23,334, 23,334 and 23,332 bytes; for 3 bytes it is 2, giving
  // writes of 2 and 1. The server compares the joined bytes, so message boundaries must not show.
  const std::size_t piece = payload.size() / 3 + 1;
  for (std::size_t at = 0; at < payload.size(); at += piece) {
    const auto end = std::min(payload.size(), at + piece);
    EXPECT_TRUE(co_await (*client)->write_all(std::span(payload).subspan(at, end - at)));
  }
  result.client_received = co_await read_exactly(**client, 4);
  EXPECT_TRUE(co_await (*client)->close());
  EXPECT_TRUE(co_await (*client)->close());  // twice is no failure
}

// Both sides have to run concurrently, since each waits for the other: the server for the payload,
// the client for the answer. The && operator resumes only when both are done, so `result`, which
// both hold by reference, outlives them.
Awaitable<Exchange> exchange(WebSocketTransport& transport, Listener& listener, std::string target,
                             Bytes payload) {
  using namespace asio::experimental::awaitable_operators;
  Exchange result;
  co_await (serve(listener, payload.size(), result) && call(transport, target, payload, result));
  co_return result;
}

TEST(WebSocketTransport, CarriesBytesOverEveryHostForm) {
  asio::io_context io;
  WebSocketTransport transport(io.get_executor());
  Bytes payload(70'000);
  // The factor 13 is odd, so the pattern passes through all 256 byte values before repeating, and
  // lost or swapped bytes are likely to show. Index 20, for example, gives 260, stored as 4.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 13);

  const struct {
    const char* listen;
    const char* dial_prefix;
    const char* dial_suffix;
  } cases[] = {
      {"/ip4/127.0.0.1/tcp/0/ws", "/ip4/127.0.0.1/tcp/", "/ws"},
      {"/ip4/127.0.0.1/tcp/0/ws", "/dns4/localhost/tcp/", "/ws"},
      {"/ip4/127.0.0.1/tcp/0/ws", "/dns/localhost/tcp/",
       "/ws/p2p/12D3KooWD3eckifWpRn9wQpMG9R9hX3sD158z7EqHWmweQAJU5SA"},
      {"/ip6/::1/tcp/0/ws", "/ip6/::1/tcp/", "/ws"},
  };
  for (const auto& c : cases) {
    auto listener = listen_on(io, transport, c.listen);
    if (!listener && std::string_view(c.listen).starts_with("/ip6")) {
      continue;  // a machine without IPv6 loopback
    }
    ASSERT_TRUE(listener) << c.listen;
    ASSERT_NE(port_of(*listener), 0);
    const std::string dial = c.dial_prefix + std::to_string(port_of(*listener)) + c.dial_suffix;
    EXPECT_TRUE(transport.can_dial(address(dial))) << dial;

    const auto result = run_on_context(io, exchange(transport, *listener, dial, payload));
    EXPECT_EQ(result.server_received, payload) << dial;
    EXPECT_EQ(result.client_received, (Bytes{'p', 'o', 'n', 'g'})) << dial;
    EXPECT_EQ(result.server_read_after_close, 0u) << dial;
  }
}

// Addresses of other forms must fail with kUnsupported in dial() and listen() alike, with the
// address in the error text. Port 1 needs no server, because the address is turned away before any
// connect.
TEST(WebSocketTransport, LeavesOtherAddressesToOtherTransports) {
  asio::io_context io;
  WebSocketTransport transport(io.get_executor());
  for (const char* text :
       {"/ip4/127.0.0.1/tcp/1", "/dns4/localhost/tcp/1", "/ip4/127.0.0.1/tcp/1/wss"}) {
    EXPECT_FALSE(transport.can_dial(address(text))) << text;
    const auto dialled = run_on_context(io, transport.dial(address(text)));
    ASSERT_FALSE(dialled) << text;
    EXPECT_EQ(dialled.error().kind, ErrorKind::kUnsupported) << text;
    EXPECT_EQ(dialled.error().text, std::string(websocket_errors::kUnsupported) + ": " + text);
    EXPECT_EQ(run_on_context(io, transport.listen(address(text))).error().kind,
              ErrorKind::kUnsupported);
  }
  // A DNS name can be dialled but not listened on: binding needs a numeric address.
  EXPECT_EQ(run_on_context(io, transport.listen(address("/dns4/localhost/tcp/0/ws"))).error().kind,
            ErrorKind::kUnsupported);
}

TEST(WebSocketTransport, ReportsRefusedAndFailedUpgrades) {
  asio::io_context io;
  WebSocketTransport transport(io.get_executor());

  // A port that was just free: nothing listens there any more.
  auto closed = listen_on(io, transport, "/ip4/127.0.0.1/tcp/0/ws");
  // The port has to be read before the reset. The listener's destructor only posts the acceptor's
  // close, so the socket shuts when the io_context next runs handlers.
  const std::string refused = "/ip4/127.0.0.1/tcp/" + std::to_string(port_of(*closed)) + "/ws";
  closed.reset();
  const auto refusal = run_on_context(io, transport.dial(address(refused)));
  ASSERT_FALSE(refusal);
  EXPECT_TRUE(refusal.error().text.starts_with(websocket_errors::kConnect)) << refusal.error().text;

  // A TCP server that answers the upgrade request with something else.
  tcp::acceptor plain(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::co_spawn(
      io,
      [&]() -> Awaitable<void> {
        auto socket = co_await plain.async_accept(asio::use_awaitable);
        asio::streambuf request;
        // Reads the whole request header before answering, so the client's handshake fails on the
        // 404 status and not on a connection cut short.
        co_await asio::async_read_until(socket, request, "\r\n\r\n", asio::use_awaitable);
        const std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        co_await asio::async_write(socket, asio::buffer(answer), asio::use_awaitable);
      },
      asio::detached);
  const auto not_websocket =
      address("/ip4/127.0.0.1/tcp/" + std::to_string(plain.local_endpoint().port()) + "/ws");
  const auto rejected = run_on_context(io, transport.dial(not_websocket));
  ASSERT_FALSE(rejected);
  // The kind separates the stages: the TCP connect worked here, so the failure is kProtocol, where
  // a failed connect gives kIo.
  EXPECT_EQ(rejected.error().kind, ErrorKind::kProtocol);

  // A client that is not a WebSocket client, and one that says nothing at all, are dropped on
  // their own; the next client still gets through.
  auto listener = listen_on(io, transport, "/ip4/127.0.0.1/tcp/0/ws");
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port_of(*listener));
  tcp::socket garbage(io);
  // The blocking connect succeeds without the accept loop running, because the system completes
  // connections for a listening socket by itself.
  garbage.connect(endpoint);
  asio::write(garbage, asio::buffer(std::string("GET / HTTP/1.1\r\n\r\n")));
  // Stays open until the test ends, so its upgrade is still waiting while the real client connects
  // and exchanges data. An accept loop that upgraded clients one after another would stall here.
  tcp::socket silent(io);
  silent.connect(endpoint);
  const auto result = run_on_context(
      io, exchange(transport, *listener, listener->addresses().at(0).to_text(), Bytes{1, 2, 3}));
  EXPECT_EQ(result.server_received, (Bytes{1, 2, 3}));
  // The listener is marked closed before close() returns, so the accept() that follows fails
  // without waiting for the posted socket close.
  listener->close();
  const auto after_close = run_on_context(io, listener->accept());
  ASSERT_FALSE(after_close);
  EXPECT_EQ(after_close.error().kind, ErrorKind::kClosed);
}

// A peer that vanishes (its socket closed with no close frame) leaves a connection whose every
// later read and write answers at once: a second operation on a dead socket must not wait for a
// readiness change that never comes.
TEST(WebSocketTransport, ADeadConnectionKeepsAnsweringInsteadOfHanging) {
  runtime::ThreadPool pool(2);
  WebSocketTransport transport(pool.executor());
  const bool answered =
      runtime::testing::run_blocking(pool, [](WebSocketTransport& t) -> Awaitable<bool> {
        auto listener = co_await t.listen(address("/ip4/127.0.0.1/tcp/0/ws"));
        // Dialling before accept() does not deadlock: the listener's background loop upgrades the
        // connection and queues it until accept() asks for it.
        auto dialled = co_await t.dial((*listener)->addresses()[0]);
        auto accepted = co_await (*listener)->accept();
        accepted->reset();  // gone without a word
        auto probe = co_await testing::probe_dead_connection(**dialled);
        EXPECT_FALSE(probe.hung);
        // The time limit turns a hang into a failed check. close() is expected to succeed even
        // here, since the connection ignores errors of the closing handshake.
        auto closed = co_await runtime::with_timeout(std::chrono::seconds(5), (*dialled)->close());
        co_return !probe.hung && probe.write_failures == 3 && closed.has_value();
      }(transport));
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace p2p::transport
