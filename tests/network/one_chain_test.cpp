// One chain on a network that is disturbed: nodes that start together on an empty network, and a
// flood of gossip while blocks are made. Within a minute after the disturbance every node and
// every relay hold the same hash at every number, and blocks go on.

#include <atomic>
#include <set>
#include <thread>

#include "src/node/loop/loop_texts.hpp"
#include "src/records/message_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "tests/network/forgeries.hpp"
#include "tests/network/hostile_peer.hpp"
#include "tests/network/network_fixture.hpp"

namespace network_testing {
namespace {

// A leader's wait of 7.5 to 15 s, as in the other scenarios: a block that comes seconds late is
// waited for, one that is lost is not.
class OneChain : public NetworkTest {
 protected:
  OneChain() { timer_second_ = std::chrono::milliseconds(250); }

  // Drives blocks until every running node holds every running node among its validators.
  void drive_until_all_validators() {
    NodeProcess& watch = *running_nodes().front();
    const auto all_known = [&] {
      for (NodeProcess* node : running_nodes()) {
        std::set<std::string> known;
        for (const auto& validator : node->validators()) known.insert(validator.peerid.to_text());
        for (NodeProcess* other : running_nodes()) {
          if (!known.contains(other->peer_id())) return false;
        }
      }
      return true;
    };
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (!all_known() && std::chrono::steady_clock::now() < until) {
      ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 1, kWait));
    }
    ASSERT_TRUE(all_known()) << "a node does not know every other as a validator";
  }

  // No node started over, none removed another, none ended or reported an error.
  void expect_undisturbed(std::size_t nodes) {
    EXPECT_EQ(running_nodes().size(), nodes) << "a node ended";
    for (NodeProcess* node : running_nodes()) {
      SCOPED_TRACE(node->spec().folder.string());
      EXPECT_TRUE(node->events().values_of("error").empty());
      for (const auto& status : node->events().values_of("status")) {
        EXPECT_FALSE(node::texts::is_start_over(status)) << status;
        EXPECT_FALSE(status.ends_with(" left")) << status;
      }
    }
  }
};

// Each of three nodes started at once is the first to ask its relay while the network has no
// chain; only one may make block 1, or each makes a chain of its own.
TEST_F(OneChain, ThreeNodesStartedTogetherOnAnEmptyNetworkMakeOneChain) {
  start_devnet(2);
  for (std::size_t index = 1; index <= 3; ++index) start_node(index);
  ASSERT_NO_FATAL_FAILURE(drive_until_all_validators());
  NodeProcess& watch = *running_nodes().front();
  ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 9, std::chrono::seconds(90)));
  ASSERT_TRUE(wait_for_same_chain(kWait));
  expect_one_chain_with_relays();
  expect_undisturbed(3);
}

// 5,000 sound transactions from a wallet that holds nothing reach every node through its relay
// while blocks are made: each costs a node a signature check and a refusal in its log, more than
// the relay spends on it, so they queue up at the relay and in the node. A block must not wait
// behind them, nor be dropped for them, or its leader is timed out and the chain forks.
TEST_F(OneChain, ATransactionFloodWhileBlocksAreMadeKeepsOneChain) {
  start_devnet(2);
  ASSERT_NO_FATAL_FAILURE(start_network(2));
  NodeProcess& watch = *nodes_.at(1);
  ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 4, kWait));
  auto peer = HostilePeer::connect(devnet_->relay(0).p2p_address, kWait);
  ASSERT_TRUE(peer.has_value()) << peer.error();

  constexpr std::size_t kFlood = 5000;
  const std::string penniless = fixed_phrases().at(6);  // no node's wallet: it never holds a coin
  const chain::Producer from{records::WalletAddress{*wallet::public_key_from_phrase(penniless)},
                             records::unset_peer_id(), penniless};
  std::vector<std::string> flood_messages;
  for (std::size_t i = 0; i < kFlood; ++i) {
    flood_messages.push_back(records::encode_gossip_message(records::GossipMessage{
        signed_transaction(from, from.wallet, std::to_string(i + 1) + ".5")}));
  }
  std::atomic<std::size_t> sent{0};
  std::thread flood([&] {
    // Paced by the peer's own queue to its relay, which refuses what it cannot hold: each
    // message is offered until it is taken, so that all of them reach the relay.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (sent < kFlood && std::chrono::steady_clock::now() < until) {
      if ((*peer)->publish(flood_messages[sent.load()])) {
        ++sent;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  const std::int64_t before = newest_block(watch);
  const bool driven = drive_blocks(watch, before + 10, std::chrono::seconds(120));
  flood.join();
  ASSERT_EQ(sent.load(), kFlood) << "the flood did not reach the relay in time";
  ASSERT_TRUE(driven);
  ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 4, kWait));
  ASSERT_TRUE(wait_for_same_chain(kWait));
  expect_one_chain_with_relays();
  expect_undisturbed(2);
}

}  // namespace
}  // namespace network_testing
