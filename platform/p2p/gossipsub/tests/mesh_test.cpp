// Mesh upkeep and the control messages: degrees stay within D_low..D_high, grafts are refused
// where they must be, gossip announces and serves recent messages, explicit peers stay out of
// the mesh but get every message.

#include <gtest/gtest.h>

#include "platform/p2p/gossipsub/tests/sim_network.hpp"

namespace p2p::gossipsub::testing {
namespace {

using std::chrono::milliseconds;

TEST(Mesh, DegreeStaysWithinBoundsAndIsSymmetric) {
  SimNetwork net(24, Config{});
  net.connect_all();
  net.subscribe_all(kTopic);
  // Everyone grafted at once when joining; a few heartbeats prune and refill the meshes, and
  // from then on every heartbeat leaves each degree within bounds.
  net.advance(milliseconds(5000));
  net.advance(milliseconds(1000), 3);
  for (int beat = 0; beat < 30; ++beat) {
    net.advance(milliseconds(1000));
    for (std::size_t i = 0; i < net.size(); ++i) {
      const auto mesh = net.node(i).mesh_peers(kTopic);
      EXPECT_GE(mesh.size(), 4u) << "node " << i << " beat " << beat;
      EXPECT_LE(mesh.size(), 10u) << "node " << i << " beat " << beat;
      for (const auto& peer : mesh) {
        EXPECT_TRUE(net.node(net.index_of(peer)).mesh_peers(kTopic).contains(peer_key(i)));
      }
    }
  }
}

TEST(Mesh, OversubscribedMeshIsPrunedToDWithBackoff) {
  Lone lone(0);
  for (std::size_t i = 1; i <= 14; ++i) {
    lone.node.on_peer_connected(peer_key(i));
    lone.node.on_rpc(peer_key(i), Rpc{{{true, kTopic}}, {}, ControlMessage{{}, {}, {{kTopic}}, {}}},
                     Instant{});
  }
  EXPECT_EQ(lone.node.mesh_peers(kTopic).size(), 14u);
  sent(lone.node);
  lone.node.tick(Instant{} + milliseconds(5000));
  EXPECT_EQ(lone.node.mesh_peers(kTopic).size(), 6u);

  std::size_t prunes = 0;
  for (const auto& rpc : sent(lone.node)) {
    if (rpc.rpc.control) {
      for (const auto& prune : rpc.rpc.control->prune) {
        EXPECT_EQ(prune.backoff, 60u);
        EXPECT_FALSE(lone.node.mesh_peers(kTopic).contains(rpc.peer));
        ++prunes;
      }
    }
  }
  EXPECT_EQ(prunes, 8u);
}

TEST(Mesh, UndersubscribedMeshGraftsUpToD) {
  Lone lone(9);
  // Subscribing before any peer was known left the mesh empty; the heartbeat fills it.
  EXPECT_TRUE(lone.node.mesh_peers(kTopic).empty());
  lone.node.tick(Instant{} + milliseconds(5000));
  EXPECT_EQ(lone.node.mesh_peers(kTopic).size(), 6u);
  std::size_t grafts = 0;
  for (const auto& rpc : sent(lone.node)) {
    grafts += rpc.rpc.control ? rpc.rpc.control->graft.size() : 0;
  }
  EXPECT_EQ(grafts, 6u);
}

// A known peer whose RPCs move to a new stream (it may have restarted behind a newer
// connection) keeps its place and topics, and is told our subscriptions again, with a GRAFT
// where it is in our mesh so that its mesh holds us again too.
TEST(Mesh, PeerAnnouncedAgainKeepsItsPlaceAndIsGraftedAgain) {
  Lone lone(2);
  lone.control(1, ControlMessage{{}, {}, {{kTopic}}, {}});
  sent(lone.node);
  ASSERT_TRUE(lone.node.mesh_peers(kTopic).contains(peer_key(1)));

  for (std::size_t peer : {1u, 2u}) {
    SCOPED_TRACE(peer);
    lone.node.on_peer_connected(peer_key(peer));
    const auto rpcs = sent(lone.node);
    ASSERT_EQ(rpcs.size(), 1u);
    EXPECT_EQ(rpcs[0].peer, peer_key(peer));
    EXPECT_EQ(rpcs[0].rpc.subscriptions, (std::vector<SubOpts>{{true, kTopic}}));
    const std::vector<ControlGraft> grafts{{kTopic}};
    EXPECT_EQ(rpcs[0].rpc.control ? rpcs[0].rpc.control->graft : std::vector<ControlGraft>{},
              peer == 1 ? grafts : std::vector<ControlGraft>{});
    EXPECT_EQ(lone.node.peer_topics(peer_key(peer)), std::set<std::string>{kTopic});
  }
  EXPECT_EQ(lone.node.mesh_peers(kTopic), PeerSet{peer_key(1)});
}

enum class GraftAnswer { kAccepted, kPruned, kIgnored };

struct GraftCase {
  const char* name;
  std::string topic;
  bool explicit_peer;
  bool pruned_before;
  GraftAnswer answer;
};

class Graft : public ::testing::TestWithParam<GraftCase> {};

TEST_P(Graft, IsAcceptedAnsweredWithPruneOrIgnored) {
  const GraftCase& c = GetParam();
  Config config;
  if (c.explicit_peer) {
    config.explicit_peers.push_back(peer_key(1));
  }
  Lone lone(1, config);
  if (c.pruned_before) {
    lone.control(1, ControlMessage{{}, {}, {{kTopic}}, {}});
    lone.control(1, ControlMessage{{}, {}, {}, {{kTopic, {}, 30}}});
  }
  sent(lone.node);
  lone.control(1, ControlMessage{{}, {}, {{c.topic}}, {}}, Instant{} + milliseconds(1000));
  EXPECT_EQ(lone.node.mesh_peers(c.topic).contains(peer_key(1)),
            c.answer == GraftAnswer::kAccepted);
  const auto replies = sent(lone.node);
  const bool pruned =
      !replies.empty() && replies[0].rpc.control && replies[0].rpc.control->prune.size() == 1;
  EXPECT_EQ(pruned, c.answer == GraftAnswer::kPruned);
  if (c.answer == GraftAnswer::kIgnored) {
    EXPECT_TRUE(replies.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Control, Graft,
    ::testing::Values(GraftCase{"joined_topic", kTopic, false, false, GraftAnswer::kAccepted},
                      GraftCase{"topic_not_joined", "Other", false, false, GraftAnswer::kIgnored},
                      GraftCase{"explicit_peer", kTopic, true, false, GraftAnswer::kPruned},
                      GraftCase{"inside_backoff", kTopic, false, true, GraftAnswer::kPruned}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Gossip, IhaveAsksForUnseenIdsAndIwantServesCachedMessages) {
  Lone lone(2);
  const MessageId unseen = bytes_of("0123456789abcdef");
  lone.control(1, ControlMessage{{{kTopic, {unseen}}, {"Other", {bytes_of("x")}}}, {}, {}, {}});
  auto asks = sent(lone.node);
  ASSERT_EQ(asks.size(), 1u);
  ASSERT_TRUE(asks[0].rpc.control);
  ASSERT_EQ(asks[0].rpc.control->iwant.size(), 1u);
  EXPECT_EQ(asks[0].rpc.control->iwant[0].message_ids, std::vector<MessageId>{unseen});

  auto id = lone.node.publish(kTopic, bytes_of("kept"), Instant{});
  ASSERT_TRUE(id.has_value());
  sent(lone.node);
  // A peer may fetch one message three times, no more.
  for (int round = 0; round < 4; ++round) {
    lone.control(2, ControlMessage{{}, {{{*id}}}, {}, {}});
    const auto served = sent(lone.node);
    EXPECT_EQ(served.size(), round < 3 ? 1u : 0u) << "round " << round;
  }
  // Once it has left the history windows it is not served at all.
  for (int beat = 0; beat < 5; ++beat) {
    lone.node.tick(Instant{} + milliseconds(5000 + 1000 * beat));
  }
  sent(lone.node);
  lone.control(1, ControlMessage{{}, {{{*id}}}, {}, {}});
  EXPECT_TRUE(sent(lone.node).empty());
}

TEST(Gossip, HeartbeatAnnouncesRecentIdsToPeersOutsideTheMesh) {
  Lone lone(20);
  lone.node.tick(Instant{} + milliseconds(5000));
  sent(lone.node);
  ASSERT_TRUE(lone.node.publish(kTopic, bytes_of("news"), Instant{}).has_value());
  sent(lone.node);
  lone.node.tick(Instant{} + milliseconds(6000));
  std::size_t announced = 0;
  for (const auto& rpc : sent(lone.node)) {
    if (rpc.rpc.control && !rpc.rpc.control->ihave.empty()) {
      EXPECT_FALSE(lone.node.mesh_peers(kTopic).contains(rpc.peer));
      ++announced;
    }
  }
  // 14 peers outside the mesh: max(D_lazy = 1, 0.1 * 14) = 1.
  EXPECT_EQ(announced, 1u);
}

TEST(ExplicitPeers, GetEveryMessageWithoutJoiningTheMesh) {
  Config config;
  config.flood_publish = false;
  SimNetwork net(10, config);
  net.connect_all();
  net.node(0).add_explicit_peer(peer_key(9));
  net.subscribe_all(kTopic);
  net.advance(milliseconds(5000));
  net.advance(milliseconds(1000), 3);
  EXPECT_FALSE(net.node(0).mesh_peers(kTopic).contains(peer_key(9)));
  EXPECT_FALSE(net.node(9).mesh_peers(kTopic).contains(peer_key(0)));

  ASSERT_TRUE(net.node(0).publish(kTopic, bytes_of("direct"), net.now()).has_value());
  net.run();
  EXPECT_EQ(net.received(9).size(), 1u);
}

TEST(ExplicitPeers, AbsentOnesAreDialled) {
  Router node(Config{}, fake_author(peer_key(0)), fake_check, 1, Instant{});
  node.add_explicit_peer(peer_key(4));
  auto action = node.poll();
  ASSERT_TRUE(action.has_value());
  ASSERT_TRUE(std::holds_alternative<DialPeer>(*action));
  EXPECT_EQ(std::get<DialPeer>(*action).peer, peer_key(4));
}

}  // namespace
}  // namespace p2p::gossipsub::testing
