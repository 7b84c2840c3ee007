// Delivery over a simulated network: every subscriber gets every message once, duplicates by
// data are suppressed for the duplicate window and no longer.

#include <gtest/gtest.h>

#include <map>

#include "platform/p2p/gossipsub/tests/sim_network.hpp"

namespace p2p::gossipsub::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// How many times each node received each data text.
std::map<std::pair<std::size_t, std::string>, int> deliveries(const SimNetwork& net) {
  std::map<std::pair<std::size_t, std::string>, int> counts;
  for (std::size_t i = 0; i < net.size(); ++i) {
    for (const auto& message : net.received(i)) {
      ++counts[{i, std::string(message.data.begin(), message.data.end())}];
    }
  }
  return counts;
}

// A ring with chords: connected, but far from complete, so messages must travel several hops.
void wire_sparse(SimNetwork& net) {
  for (std::size_t i = 0; i < net.size(); ++i) {
    net.connect(i, (i + 1) % net.size());
    net.connect(i, (i + 5) % net.size());
  }
}

struct DeliveryCase {
  const char* name;
  bool flood_publish;
  bool let_mesh_form;  // heartbeats before publishing
  bool sparse;         // a ring with chords instead of everyone connected to everyone
};

class Delivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(Delivery, EveryMessageReachesEverySubscriberExactlyOnce) {
  Config config;
  config.flood_publish = GetParam().flood_publish;
  SimNetwork net(16, config);
  if (GetParam().sparse) {
    wire_sparse(net);
  } else {
    net.connect_all();
  }
  net.subscribe_all(std::string(kTopic));
  if (GetParam().let_mesh_form) {
    net.advance(milliseconds(5000));
    net.advance(milliseconds(1000), 5);
  }

  const std::vector<std::size_t> authors = {0, 3, 7, 15};
  for (const std::size_t author : authors) {
    auto id = net.node(author).publish(std::string(kTopic),
                                       bytes_of("block " + std::to_string(author)), net.now());
    ASSERT_TRUE(id.has_value()) << id.error().text;
  }
  net.run();
  // Heartbeats build the meshes and gossip repairs what they missed; never with a second copy.
  net.advance(milliseconds(5000));
  net.advance(milliseconds(1000), 3);

  const auto counts = deliveries(net);
  for (std::size_t node = 0; node < net.size(); ++node) {
    for (const std::size_t author : authors) {
      const auto key = std::make_pair(node, "block " + std::to_string(author));
      const int expected = node == author ? 0 : 1;
      EXPECT_EQ(counts.contains(key) ? counts.at(key) : 0, expected)
          << "node " << node << " author " << author;
    }
  }
  for (const auto& message : net.received(1)) {
    ASSERT_TRUE(message.source.has_value());
    EXPECT_EQ(message.id, gossip_message_id(Message{{}, message.data, {}, "", {}, {}}));
    EXPECT_EQ(message.topic, kTopic);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Publishing, Delivery,
    // Before the first heartbeat there is no mesh: only flooding to direct peers delivers.
    ::testing::Values(DeliveryCase{"flood_before_any_mesh", true, false, false},
                      DeliveryCase{"flood_over_mesh_of_sparse_net", true, true, true},
                      DeliveryCase{"mesh_of_sparse_net", false, true, true},
                      DeliveryCase{"mesh_of_full_net", false, true, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Delivery, OnlySubscribersReceiveAndNonSubscribersStillRelayNothing) {
  SimNetwork net(4, Config{});
  net.connect_all();
  for (std::size_t i = 0; i < 3; ++i) {
    net.node(i).subscribe(std::string(kTopic), net.now());
  }
  net.run();
  ASSERT_TRUE(net.node(0).publish(std::string(kTopic), bytes_of("x"), net.now()).has_value());
  net.run();
  EXPECT_EQ(net.received(1).size(), 1u);
  EXPECT_EQ(net.received(2).size(), 1u);
  EXPECT_TRUE(net.received(3).empty());
}

TEST(Duplicates, SameDataFromTwoAuthorsIsDeliveredOncePerWindow) {
  SimNetwork net(6, Config{});
  net.connect_all();
  net.subscribe_all(std::string(kTopic));

  // Two authors publish the same data before either copy has travelled.
  ASSERT_TRUE(net.node(0).publish(std::string(kTopic), bytes_of("same"), net.now()).has_value());
  ASSERT_TRUE(net.node(1).publish(std::string(kTopic), bytes_of("same"), net.now()).has_value());
  net.run();
  for (std::size_t node = 2; node < net.size(); ++node) {
    EXPECT_EQ(net.received(node).size(), 1u) << "node " << node;
  }

  // A third author has seen the data, so its own publish is refused as a duplicate.
  auto again = net.node(2).publish(std::string(kTopic), bytes_of("same"), net.now());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, ErrorKind::kDuplicate);
  EXPECT_EQ(again.error().text, errors::kDuplicateMessage);

  // Still inside the 280 s window: refused; once it has passed the data travels again.
  net.advance(milliseconds(279'000));
  EXPECT_FALSE(net.node(2).publish(std::string(kTopic), bytes_of("same"), net.now()));
  net.advance(milliseconds(1000));
  ASSERT_TRUE(net.node(2).publish(std::string(kTopic), bytes_of("same"), net.now()).has_value());
  net.run();
  EXPECT_EQ(net.received(3).size(), 2u);
}

TEST(Publishing, RefusesWhatCannotBeSent) {
  SimNetwork net(2, Config{});
  net.node(0).subscribe(std::string(kTopic), net.now());

  auto lonely = net.node(0).publish(std::string(kTopic), bytes_of("x"), net.now());
  ASSERT_FALSE(lonely.has_value());
  EXPECT_EQ(lonely.error().kind, ErrorKind::kNoPeers);
  EXPECT_EQ(lonely.error().text, errors::kNoPeersForTopic);

  net.connect(0, 1);
  net.node(1).subscribe(std::string(kTopic), net.now());
  net.run();
  auto huge = net.node(0).publish(std::string(kTopic), Bytes(65536, 7), net.now());
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind, ErrorKind::kTooLarge);

  // A refused publish leaves nothing behind: the same data goes out once there is a peer.
  ASSERT_TRUE(net.node(0).publish(std::string(kTopic), bytes_of("x"), net.now()).has_value());
  net.run();
  EXPECT_EQ(net.received(1).size(), 1u);
}

TEST(Publishing, FanoutServesAnUnjoinedTopicUntilItsTimeToLive) {
  Config config;
  config.flood_publish = false;
  SimNetwork net(8, config);
  net.connect_all();
  for (std::size_t i = 1; i < net.size(); ++i) {
    net.node(i).subscribe(std::string(kTopic), net.now());
  }
  net.run();
  ASSERT_TRUE(net.node(0).publish(std::string(kTopic), bytes_of("a"), net.now()).has_value());
  EXPECT_EQ(net.node(0).fanout_peers(std::string(kTopic)).size(), config.mesh_n);
  net.run();
  net.advance(milliseconds(5000));
  net.advance(milliseconds(1000), 3);
  for (std::size_t i = 1; i < net.size(); ++i) {
    EXPECT_EQ(net.received(i).size(), 1u) << "node " << i;
  }
  net.advance(milliseconds(60'000));
  EXPECT_TRUE(net.node(0).fanout_peers(std::string(kTopic)).empty());
}

}  // namespace
}  // namespace p2p::gossipsub::testing
