// The network on one machine: headless nodes as child processes, two relays and the web
// service of a devnet, transactions submitted as a wallet submits them, and the chain every node
// stores read back at the end.

#include <algorithm>

#include "src/node/bootstrap/dump_restore.hpp"
#include "tests/network/network_fixture.hpp"

namespace network_testing {
namespace {

// A leader's wait of 30 to 59 timer seconds is 7.5 to 15 s: long enough that a loaded machine
// (every node a debug build, beside other suites) never times a live leader out, and short
// enough that a dead one is replaced within the scenario.
class Network : public NetworkTest {
 protected:
  Network() { timer_second_ = std::chrono::milliseconds(250); }
};

// Each node that joins restores the relay's validators with their waiting counters from the
// dump and hears of the later ones and of itself from the relay, so all choose from the same
// "validators" and every turn is the rule's.
TEST_F(Network, FiveNodesFollowTheWaitingRule) {
  start_devnet(2);
  ASSERT_NO_FATAL_FAILURE(start_network(5));
  NodeProcess& watch = *nodes_.at(1);
  ASSERT_TRUE(drive_blocks(watch, 60, std::chrono::seconds(150)));
  ASSERT_TRUE(wait_for_same_chain(kWait));
  expect_one_chain(5);
  expect_waiting_rule(5);
  expect_same_validators();
}

TEST_F(Network, FiveNodesTwoRelaysKeepOneChain) {
  start_devnet(2);
  ASSERT_NO_FATAL_FAILURE(start_network(5));
  constexpr std::int64_t kBlocks = 100;
  NodeProcess& watch = *nodes_.at(1);
  ASSERT_TRUE(drive_blocks(watch, kBlocks, std::chrono::seconds(150)));
  ASSERT_TRUE(wait_for_blocks(kBlocks, kWait));
  EXPECT_EQ(running_nodes().size(), 5u) << "a node ended";
  expect_one_chain(5);
  expect_balances_match(watch);
  for (auto* node : running_nodes()) {
    EXPECT_TRUE(node->events().values_of("error").empty()) << node->spec().folder;
  }
}

// The survivors time the silent leader out on the same wait, remove it, and elect by the rule
// from the same "validators": the one whose last block is the oldest goes on, and none forks.
TEST_F(Network, AKilledLeaderTimesOutAndTheNextOneGoesOn) {
  ASSERT_NO_FATAL_FAILURE(start_making_blocks(2, 4, 8));
  NodeProcess& watch = *nodes_.at(1);

  // The leader every node now waits for is killed; the transactions that would make its block
  // start the leader timer of the others instead.
  const std::string leader = watch.events().values_of("leader").back();
  NodeProcess* killed = nullptr;
  for (auto* node : running_nodes()) {
    if (node->peer_id() == leader) killed = node;
  }
  ASSERT_NE(killed, nullptr) << "the leader " << leader << " is none of ours";
  killed->kill();
  NodeProcess& survivor = killed == &watch ? *nodes_.at(2) : watch;
  const std::int64_t at_kill = newest_block(survivor);
  ASSERT_TRUE(drive_blocks(survivor, at_kill + 6, std::chrono::seconds(90)));
  EXPECT_TRUE(survivor.events().wait_for_value("status", leader + " left", kWait));
  ASSERT_TRUE(wait_for_same_chain(kWait));
  expect_one_chain(0);
  // After the timeout the killed leader made nothing more, and the turns went on by the rule
  // among the others.
  for (const auto& block : survivor.blocks()) {
    if (block.header.number > at_kill) {
      EXPECT_NE(block.header.validator.to_text(), leader) << "block " << block.header.number;
    }
  }
  expect_waiting_rule(4, {{leader, at_kill}});
  expect_same_validators();
}

// A sixth validator joins five that are making blocks: it bootstraps from the dump (the chain and
// the validators with their counters), syncs through the handshake, follows the chain, and takes
// its turns by the rule with the others.
TEST_F(Network, ASixthNodeJoinsARunningNetworkAndTakesItsTurns) {
  start_devnet(2);
  ASSERT_NO_FATAL_FAILURE(start_network(5));
  NodeProcess& watch = *nodes_.at(1);
  ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 10, kWait));

  ASSERT_NO_FATAL_FAILURE(join(6));
  NodeProcess& sixth = *nodes_.at(6);
  EXPECT_TRUE(sixth.events().wait_for_value("status", std::string(node::kInserted), kWait));
  // Two rounds of six turns from here.
  ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 12, kWait));
  ASSERT_TRUE(wait_for_same_chain(kWait));
  EXPECT_EQ(running_nodes().size(), 6u) << "a node ended";
  expect_one_chain(6);
  expect_waiting_rule(6);
  expect_same_validators();
  const std::string sixth_id = sixth.peer_id();
  const auto chain = sixth.blocks();
  const auto made = std::ranges::count_if(chain, [&](const records::Block& block) {
    return block.header.validator.to_text() == sixth_id;
  });
  EXPECT_GE(made, 2) << "the sixth node did not take its turns";
  for (auto* node : running_nodes()) {
    EXPECT_TRUE(node->events().values_of("error").empty()) << node->spec().folder;
  }
}

}  // namespace
}  // namespace network_testing
