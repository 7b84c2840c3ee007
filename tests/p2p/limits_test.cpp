// What a host keeps of connections peers open to it: limits on their number, in all and from one
// IP, and the idle time-out of connections that carry no stream (pings not counted).

#include <gtest/gtest.h>

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/ping/host_behaviour.hpp"
#include "platform/p2p/ping/testing/host_fixture.hpp"

namespace p2p {
namespace {

using namespace p2p::testing;
using std::chrono::milliseconds;

// A host with no behaviours: its connections carry no stream unless a test opens one.
std::unique_ptr<Host> bare_host(runtime::ThreadPool& pool, HostConfig config = {}) {
  return std::make_unique<Host>(pool.executor(),
                                standard_host_parts(pool.executor(), Keypair::generate(), config));
}

TEST(HostLimits, InboundConnectionsPastALimitAreRefusedWhileDialledOnesAlwaysFit) {
  struct Case {
    const char* name;
    std::size_t in_all;
    std::size_t per_ip;
  };
  // Every peer of the test dials from the loopback address, so both limits count the same
  // connections; each case holds one of them at 2 and the other far above.
  const Case cases[] = {{"in all", 2, 100}, {"from one IP", 100, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::ThreadPool pool(2);
    HostConfig config;
    config.max_inbound_connections = c.in_all;
    config.max_inbound_connections_per_ip = c.per_ip;
    auto limited = bare_host(pool, config);
    const Multiaddr address = listen_on_loopback(pool, *limited);
    std::vector<std::unique_ptr<Host>> peers;
    for (int i = 0; i < 4; ++i) {
      peers.push_back(bare_host(pool));
    }
    ASSERT_TRUE(run_blocking(pool, peers[0]->connect(address)).has_value());
    ASSERT_TRUE(run_blocking(pool, peers[1]->connect(address)).has_value());

    EXPECT_FALSE(run_blocking(pool, peers[2]->connect(address)).has_value());
    auto refused = next_event_of<IncomingConnectionError>(pool, *limited);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->error.kind, ErrorKind::kRefused);
    EXPECT_EQ(refused->error.text, host_errors::kTooManyConnections);
    EXPECT_FALSE(limited->is_connected(peers[2]->local_peer()));

    // A peer the host dials is not counted.
    auto relay = bare_host(pool);
    ASSERT_TRUE(run_blocking(pool, limited->connect(listen_on_loopback(pool, *relay))).has_value());

    // A connection that closes gives its place back.
    ASSERT_TRUE(run_blocking(pool, peers[0]->disconnect(limited->local_peer())));
    auto closed = next_event_of<ConnectionClosed>(pool, *limited);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->peer, peers[0]->local_peer());
    EXPECT_TRUE(run_blocking(pool, peers[3]->connect(address)).has_value());

    for (auto& host : peers) {
      run_blocking(pool, host->stop());
    }
    run_blocking(pool, relay->stop());
    run_blocking(pool, limited->stop());
  }
}

constexpr std::string_view kHoldProtocol = "/test/hold/1.0.0";

// `holder` connected to the host at `address` with a stream open to it, which the host keeps as
// it came from `inbound` (its registration of kHoldProtocol): the connection is in use.
std::optional<InboundStream> hold_a_stream(runtime::ThreadPool& pool, Host& holder,
                                           const Multiaddr& address,
                                           runtime::Receiver<InboundStream>& inbound) {
  auto connected = run_blocking(pool, holder.connect(address));
  if (!connected) return std::nullopt;
  auto opened = run_blocking(pool, holder.open_stream(*connected, std::string(kHoldProtocol)));
  if (!opened) return std::nullopt;
  auto held = run_blocking(pool, inbound.recv());
  if (!held) return std::nullopt;
  return std::move(*held);
}

TEST(HostLimits, AConnectionIsClosedOnceNoStreamHasBeenOpenOnItForTheIdleTimeOut) {
  runtime::ThreadPool pool(2);
  HostConfig config;
  config.idle_connection_timeout = milliseconds(300);
  auto watched = bare_host(pool, config);
  auto inbound = watched->accept_streams(std::string(kHoldProtocol));
  const Multiaddr address = listen_on_loopback(pool, *watched);
  auto holder = bare_host(pool);
  auto idler = bare_host(pool);

  // The older connection carries a stream; the younger one none.
  auto held = hold_a_stream(pool, *holder, address, inbound);
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(run_blocking(pool, idler->connect(address)).has_value());

  auto first = next_event_of<ConnectionClosed>(pool, *watched);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->peer, idler->local_peer());
  ASSERT_TRUE(first->cause.has_value());
  EXPECT_EQ(first->cause->text, host_errors::kIdleTimeout);
  EXPECT_TRUE(watched->is_connected(holder->local_peer()));

  // Once its stream has gone it is idle too.
  held->stream.reset();
  auto second = next_event_of<ConnectionClosed>(pool, *watched);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->peer, holder->local_peer());

  run_blocking(pool, holder->stop());
  run_blocking(pool, idler->stop());
  run_blocking(pool, watched->stop());
}

// Ping keeps its stream open between pings (for good, at the node's interval), and each side
// answers the other's on a stream of its own: none of them keeps a connection alive, or every
// peer that answers ping would hold its connection, and an inbound place, however idle it is.
TEST(HostLimits, PingsKeepNoConnectionAliveWhileAnotherStreamDoes) {
  runtime::ThreadPool pool(2);
  HostConfig config;
  config.idle_connection_timeout = milliseconds(1'000);
  auto watched = make_host(pool, config);
  auto inbound = watched->accept_streams(std::string(kHoldProtocol));
  const Multiaddr address = listen_on_loopback(pool, *watched);
  auto pinger = make_host(pool);
  auto holder = make_host(pool);

  auto held = hold_a_stream(pool, *holder, address, inbound);
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(run_blocking(pool, pinger->connect(address)).has_value());

  // The watched host's own ping of the pinger is answered before the connection goes idle.
  struct Seen {
    bool pinged = false;
    std::optional<ConnectionClosed> closed;
  };
  const PeerId pinger_peer = pinger->local_peer();
  const Seen seen = run_blocking(pool, [](Host& host, PeerId peer) -> Awaitable<Seen> {
    Seen so_far;
    while (!so_far.closed) {
      auto event = co_await runtime::with_timeout(std::chrono::seconds(20), host.next_event());
      if (!event) co_return so_far;
      if (auto* behaviour = std::get_if<BehaviourEvent>(&*event)) {
        const auto* ping = ping::HostBehaviour::event_of(*behaviour);
        so_far.pinged |= ping != nullptr && ping->peer == peer && ping->round_trip.has_value();
      } else if (auto* closed = std::get_if<ConnectionClosed>(&*event)) {
        so_far.closed = *closed;
      }
    }
    co_return so_far;
  }(*watched, pinger_peer));
  EXPECT_TRUE(seen.pinged);
  ASSERT_TRUE(seen.closed.has_value()) << "the pinging peer's connection was never closed";
  EXPECT_EQ(seen.closed->peer, pinger_peer);
  ASSERT_TRUE(seen.closed->cause.has_value());
  EXPECT_EQ(seen.closed->cause->text, host_errors::kIdleTimeout);
  // The holder answers ping too, and its stream keeps it.
  EXPECT_TRUE(watched->is_connected(holder->local_peer()));

  run_blocking(pool, holder->stop());
  run_blocking(pool, pinger->stop());
  run_blocking(pool, watched->stop());
}

}  // namespace
}  // namespace p2p
