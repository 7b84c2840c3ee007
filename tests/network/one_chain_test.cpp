// One chain on a network that is disturbed: nodes that start together on an empty network, and a
// flood of gossip while blocks are made. Within a minute after the disturbance every node and
// every relay hold the same hash at every number, and blocks go on.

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

// A node reads nothing for a while (its process stopped, as a machine that hangs) while a flood
// of transactions goes through its relay, and the other node makes the block the
// stalled one waits for. The relay's queue for the stalled node is full by then, so the block
// waits there behind the flood: if it is dropped for it, the stalled node never sees it, times
// its leader out and makes a block of its own at that number, and the chain forks.
TEST_F(OneChain, ATransactionFloodWhileBlocksAreMadeKeepsOneChain) {
  start_devnet(1);
  ASSERT_NO_FATAL_FAILURE(start_network(2));
  ASSERT_TRUE(drive_blocks(*nodes_.at(1), newest_block(*nodes_.at(1)) + 4, kWait));
  ASSERT_TRUE(wait_for_same_chain(kWait));
  // The maker is the leader of the next block: a node names the leader it chose (event
  // `leader`) as soon as it stored a block, before it announces the block.
  const auto next_leader = [](const NodeProcess& node) {
    const auto chosen = node.events().values_of("leader");
    return chosen.empty() ? std::string() : chosen.back();
  };
  const std::string leader = next_leader(*nodes_.at(1));
  ASSERT_EQ(next_leader(*nodes_.at(2)), leader) << "the nodes wait for different leaders";
  const bool first_leads = nodes_.at(1)->peer_id() == leader;
  NodeProcess& maker = *nodes_.at(first_leads ? 1 : 2);
  NodeProcess& stalled = *nodes_.at(first_leads ? 2 : 1);
  auto peer = HostilePeer::connect(devnet_->relay(0).p2p_address, kWait);
  ASSERT_TRUE(peer.has_value()) << peer.error();

  // Each a transaction of a wallet that holds nothing, its date padded to about a kilobyte in
  // all, less than a block message (a coinbase of three transactions and the block's own): once
  // the relay's queue for the stalled node has no room for one of them, it has none for the
  // block either. Refused by each node at a first look.
  const std::string penniless = fixed_phrases().at(6);  // no node's wallet
  const chain::Producer from{records::WalletAddress{*wallet::public_key_from_phrase(penniless)},
                             records::unset_peer_id(), penniless};
  records::Transaction flooding = signed_transaction(from, from.wallet, "0.5");
  stalled.pause();
  // Offered until the relay drops gossip: only the stalled node's queue can be full. A message
  // the peer's own queue refuses is offered again.
  constexpr std::size_t kMostMessages = 20'000;
  std::size_t sent = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (devnet_->dropped_gossip(0) == 0 && sent < kMostMessages &&
         std::chrono::steady_clock::now() < until) {
    flooding.date = std::to_string(sent) + std::string(600, '0');
    if ((*peer)->publish(records::GossipMessage{flooding})) {
      ++sent;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // On a machine too slow to fill the queue in time the scenario has nothing to show.
  if (devnet_->dropped_gossip(0) == 0) {
    stalled.resume();
    GTEST_SKIP() << "the relay's queue for the stalled node never filled; " << sent
                 << " messages sent";
  }
  const std::int64_t awaited = newest_block(maker) + 1;
  ASSERT_TRUE(drive_blocks(maker, awaited, kWait));
  ASSERT_NO_FATAL_FAILURE(expect_relays_hold_the_chain_of(maker));
  stalled.resume();

  ASSERT_TRUE(drive_blocks(maker, awaited + 4, kWait));
  ASSERT_TRUE(wait_for_same_chain(kWait));
  expect_one_chain_with_relays();
  expect_undisturbed(2);
}

}  // namespace
}  // namespace network_testing
