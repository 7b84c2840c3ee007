// What a host keeps of connections peers open to it: limits on their number, in all and from one
// IP, and the idle time-out of connections that carry no stream.

#include <gtest/gtest.h>

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/host/tests/host_fixture.hpp"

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

TEST(HostLimits, AConnectionIsClosedOnceNoStreamHasBeenOpenOnItForTheIdleTimeOut) {
  constexpr std::string_view kProtocol = "/test/hold/1.0.0";
  runtime::ThreadPool pool(2);
  HostConfig config;
  config.idle_connection_timeout = milliseconds(300);
  auto watched = bare_host(pool, config);
  auto inbound = watched->accept_streams(std::string(kProtocol));
  const Multiaddr address = listen_on_loopback(pool, *watched);
  auto holder = bare_host(pool);
  auto idler = bare_host(pool);

  // The older connection carries a stream; the younger one none.
  auto to_watched = run_blocking(pool, holder->connect(address));
  ASSERT_TRUE(to_watched.has_value());
  auto opened = run_blocking(pool, holder->open_stream(*to_watched, std::string(kProtocol)));
  ASSERT_TRUE(opened.has_value()) << opened.error().text;
  auto held = run_blocking(pool, inbound.recv());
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

}  // namespace
}  // namespace p2p
