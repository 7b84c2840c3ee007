/*
 * Runs the TCP transport over real loopback sockets, from address selection to the behaviour of
 * closed and dead connections. Coroutines are driven to their end by run_blocking on a pool made
 * for each test. Listeners ask for port 0 and the tests read the bound address back, so no fixed
 * port has to be free.
 */
#include "platform/p2p/transport/tcp_transport.hpp"

#include <gtest/gtest.h>

#include <array>

#include "platform/p2p/transport/tests/dead_connection_probe.hpp"
#include "platform/runtime/tests/run_blocking.hpp"

namespace p2p {
namespace {

using runtime::testing::run_blocking;

// The parse result is dereferenced unchecked, so the text must be a valid multiaddr.
Multiaddr address(std::string_view text) {
  return *Multiaddr::from_text(text);
}

TEST(TcpTransport, ServesOnlyPlainIpTcpAddresses) {
  runtime::ThreadPool pool(1);
  TcpTransport tcp(pool.executor());
  const std::string peer = "/p2p/12D3KooWQK1wnefoLrcVHbbnf5tLzbopUd3K3bFAoJpA7YJgL5pV";
  EXPECT_TRUE(tcp.can_dial(address("/ip4/127.0.0.1/tcp/1")));
  EXPECT_TRUE(tcp.can_dial(address("/ip6/::1/tcp/1")));
  // The peer id is stripped before the components are counted, which leaves the two that a TCP
  // address needs.
  EXPECT_TRUE(tcp.can_dial(address("/ip4/127.0.0.1/tcp/1" + peer)));
  EXPECT_FALSE(tcp.can_dial(address("/dns4/localhost/tcp/1")));
  EXPECT_FALSE(tcp.can_dial(address("/ip4/127.0.0.1/tcp/1/ws")));
  EXPECT_FALSE(tcp.can_dial(address("/ip4/127.0.0.1")));
  // dial makes the same address check as can_dial before it opens a socket, so nothing needs to
  // listen on port 1.
  auto refused = run_blocking(pool, tcp.dial(address("/ip4/127.0.0.1/tcp/1/wss")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::kUnsupported);
}

TEST(TcpTransport, ListensOnAnyPortAndCarriesBytesBothWays) {
  runtime::ThreadPool pool(2);
  TcpTransport tcp(pool.executor());
  // The transport comes in as a parameter and not as a capture, so the coroutine frame does not
  // depend on the closure object.
  auto outcome = run_blocking(pool, [](TcpTransport& t) -> Awaitable<std::string> {
    auto listener = co_await t.listen(address("/ip4/127.0.0.1/tcp/0"));
    EXPECT_TRUE(listener.has_value());
    auto bound = (*listener)->addresses();
    EXPECT_EQ(bound.size(), 1u);
    // The listener must report the port the system chose, not the 0 it was asked for.
    EXPECT_NE(bound[0].to_text(), "/ip4/127.0.0.1/tcp/0");
    auto dialled = co_await t.dial(bound[0]);
    // Accepting after the dial has finished works because the kernel completes the connection into
    // the listen backlog.
    auto accepted = co_await (*listener)->accept();
    EXPECT_TRUE(dialled.has_value() && accepted.has_value());
    EXPECT_EQ((*dialled)->remote_address(), bound[0]);
    const std::string hello = "hello";
    co_await (*dialled)->write_all(
        std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()));
    // The bytes already written are still delivered ahead of the end of stream, so the reader gets
    // "hello" first and then a count of 0.
    co_await (*dialled)->close();
    std::string received;
    std::array<std::uint8_t, 64> buffer{};
    for (;;) {
      auto got = co_await (*accepted)->read_some(buffer);
      if (!got || *got == 0) {
        break;  // end of stream after the dialler closed
      }
      received.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    (*listener)->close();
    // The acceptor is no longer open, which accept reports as kClosed and not as an I/O failure.
    auto after_close = co_await (*listener)->accept();
    EXPECT_EQ(after_close.error().kind, ErrorKind::kClosed);
    co_return received;
  }(tcp));
  EXPECT_EQ(outcome, "hello");
}

// After the peer has gone, every further read and write answers at once: the reactor stops
// polling a socket whose last operation came up short, so a retry must not reach it.
TEST(TcpTransport, ADeadConnectionKeepsAnsweringInsteadOfHanging) {
  runtime::ThreadPool pool(2);
  TcpTransport tcp(pool.executor());
  auto outcome = run_blocking(pool, [](TcpTransport& t) -> Awaitable<bool> {
    auto listener = co_await t.listen(address("/ip4/127.0.0.1/tcp/0"));
    auto dialled = co_await t.dial((*listener)->addresses()[0]);
    auto accepted = co_await (*listener)->accept();
    co_await (*accepted)->close();
    auto probe = co_await testing::probe_dead_connection(**dialled);
    EXPECT_FALSE(probe.hung);
    for (const auto& read : probe.reads) {
      // The first read meets the end of stream and stores it; the next two repeat the stored 0
      // without touching the socket.
      EXPECT_EQ(read, Result<std::size_t>(0));
    }
    // Early writes may still succeed, until the system learns that the peer is gone, so the probe
    // counts failures and not attempts.
    co_return !probe.hung && probe.write_failures == 3;
  }(tcp));
  EXPECT_TRUE(outcome);
}

TEST(TcpTransport, WildcardListenerReportsEachInterface) {
  runtime::ThreadPool pool(1);
  TcpTransport tcp(pool.executor());
  auto listener = run_blocking(pool, tcp.listen(address("/ip4/0.0.0.0/tcp/0")));
  ASSERT_TRUE(listener.has_value());
  bool has_loopback = false;
  for (const auto& bound : (*listener)->addresses()) {
    EXPECT_FALSE(bound.to_text().starts_with("/ip4/0.0.0.0"));
    has_loopback = has_loopback || bound.to_text().starts_with("/ip4/127.0.0.1/tcp/");
  }
  EXPECT_TRUE(has_loopback);
}

TEST(TcpTransport, DialToAClosedPortFails) {
  runtime::ThreadPool pool(1);
  TcpTransport tcp(pool.executor());
  // Binding and releasing a port yields an address on which nothing is expected to listen any
  // more.
  auto port = [&] {
    auto listener = run_blocking(pool, tcp.listen(address("/ip4/127.0.0.1/tcp/0")));
    return (*listener)->addresses()[0];  // closed when the listener goes
  }();
  auto dialled = run_blocking(pool, tcp.dial(port));
  ASSERT_FALSE(dialled.has_value());
  EXPECT_EQ(dialled.error().kind, ErrorKind::kIo);
  // Only the start is compared, as the address and the system's message are passed along as
  // detail.
  EXPECT_TRUE(dialled.error().text.starts_with("could not connect")) << dialled.error().text;
}

}  // namespace
}  // namespace p2p
