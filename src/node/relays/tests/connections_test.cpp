// The connection branch's connections of a run, called as the loop calls it.

#include "src/node/relays/connections.hpp"

#include <gtest/gtest.h>

#include "platform/http/testing/loopback_server.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "src/base/write_log.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/loop/testing/loop_test.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/documents.hpp"
#include "src/store/relays.hpp"

namespace node {
namespace {

class FirstConnection : public testing::LoopTest {
 protected:
  FirstConnection() : LoopTest("mvtest_connections_") {}

  // The relay the network task dialled, stored and made the current relay of a run that has
  // not had a connection yet, with its balance service answering on loopback.
  void dialled_relay(const std::string& addr) {
    ASSERT_TRUE(store::delete_all_relays(*db_, store::RelayList::kInUse));
    state_->sync->first_connection = true;
    const records::Relay relay{std::nullopt, "relay-wallet", addr};
    ASSERT_TRUE(store::insert_relay(*db_, store::RelayList::kInUse, relay));
    state_->current_relay = relay;
    state_->relay_ip = "127.0.0.1";
    settings_.balance_port = balance_.port();
  }

  Flow established(const records::PeerId& peer, std::string_view remote,
                   std::optional<std::string_view> dialled) {
    p2p::ConnectionEstablished event{peer, 1, *p2p::Multiaddr::from_text(remote),
                                     dialled ? p2p::Role::kInitiator : p2p::Role::kResponder,
                                     std::nullopt};
    if (dialled) event.dialled = *p2p::Multiaddr::from_text(*dialled);
    return runtime::testing::run_blocking(pool_, on_connection_established(*state_, event));
  }

  bool first_connection_pending() { return state_->sync->first_connection; }

  http::testing::LoopbackServer balance_{[](const http::testing::ServedRequest&) {
    return http::testing::CannedReply(200, R"({"status":"success","balance":"0"})");
  }};
};

// The relay is the peer on the connection its dial made, as the security handshake proved it:
// an address with no peer id, or with a host name the connection reports resolved, is no
// obstacle. A peer that dialled in first is not taken for it.
TEST_F(FirstConnection, TheRelayIsThePeerOnTheConnectionItsDialMade) {
  const records::PeerId relay_peer = records::testing::random_peer_id();
  const std::string named = "/ip4/127.0.0.1/tcp/4001/p2p/" + relay_peer.to_text();
  struct Case {
    const char* name;
    std::string addr;
    std::string remote;
    std::optional<std::string> dialled;
    bool is_relay;
  };
  const Case cases[] = {
      {"named peer", named, "/ip4/127.0.0.1/tcp/4001", named, true},
      {"host name, no peer", "/dns4/localhost/tcp/4001/ws", "/ip4/127.0.0.1/tcp/4001/ws",
       "/dns4/localhost/tcp/4001/ws", true},
      {"dialled in", "/dns4/localhost/tcp/4001/ws", "/ip4/127.0.0.1/tcp/4001/ws", std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    dialled_relay(c.addr);
    EXPECT_EQ(established(relay_peer, c.remote, c.dialled), Flow::kNext) << c.name;
    EXPECT_EQ(!first_connection_pending(), c.is_relay) << c.name;
    EXPECT_EQ(state_->current_relay.peerid == relay_peer, c.is_relay) << c.name;
    auto stored = store::find_relays(*db_, store::RelayList::kInUse);
    ASSERT_TRUE(stored.has_value()) << c.name;
    ASSERT_EQ(stored->size(), 1U) << c.name;
    EXPECT_EQ(stored->front().peerid == relay_peer, c.is_relay) << c.name;
  }
}

// Any peer may connect, as often and under as many peer ids as it likes: one that is no relay is
// shown (the events and the log line) once, and only so many such peers are, while a relay's
// connection always is. (A peer opening connection after connection once sent 623 "relay"
// events and as many log lines in one run.)
TEST_F(FirstConnection, PeersThatAreNoRelayAreShownOnceEachUpToABound) {
  dialled_relay("/ip4/127.0.0.1/tcp/4001");
  state_->sync->first_connection = false;
  const auto shown = [&] { return sink_->values_of("relay").size(); };
  const auto connect = [&](const records::PeerId& peer) {
    EXPECT_EQ(established(peer, "/ip4/127.0.0.2/tcp/5000", std::nullopt), Flow::kNext);
  };
  const std::string not_a_relay = std::string(texts::kFailedToInsertRelay) +
                                  "No relay found with the specified peerid in its address";

  const records::PeerId again = records::testing::random_peer_id();
  connect(again);
  EXPECT_EQ(sink_->values_of("relay"), std::vector<std::string>{again.to_text()});
  EXPECT_EQ(sink_->values_of("peerid").size(), 1U);
  EXPECT_EQ(base::last_message(), not_a_relay);
  base::write_log("after the first connection");
  for (int i = 0; i < 10; ++i) connect(again);
  EXPECT_EQ(shown(), 1U);
  EXPECT_EQ(base::last_message(), "after the first connection");

  for (std::size_t i = 1; i < kNotedPeersLimit; ++i) connect(records::testing::random_peer_id());
  EXPECT_EQ(shown(), kNotedPeersLimit);
  EXPECT_EQ(base::last_message(), texts::kFurtherPeersNotShown);
  base::write_log("after the bound");
  for (int i = 0; i < 10; ++i) connect(records::testing::random_peer_id());
  EXPECT_EQ(shown(), kNotedPeersLimit);
  EXPECT_EQ(sink_->values_of("peerid").size(), kNotedPeersLimit);
  EXPECT_EQ(base::last_message(), "after the bound");

  // A known relay is shown all the same, and taken into use.
  const records::PeerId relay_peer = records::testing::random_peer_id();
  const records::Relay known{std::nullopt, "known-wallet",
                             "/ip4/127.0.0.3/tcp/4001/p2p/" + relay_peer.to_text()};
  ASSERT_TRUE(store::insert_relay(*db_, store::RelayList::kKnown, known));
  connect(relay_peer);
  EXPECT_EQ(sink_->values_of("relay").back(), relay_peer.to_text());
  EXPECT_EQ(sink_->values_of("status").back(),
            std::string(texts::kConnectionEstablished) + relay_peer.to_text());
}

}  // namespace
}  // namespace node
