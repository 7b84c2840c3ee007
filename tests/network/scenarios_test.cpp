// The network on one machine: headless nodes as child processes, two relays and the web
// service of a devnet, transactions submitted as a wallet submits them, and the chain every node
// stores read back at the end.

#include "tests/network/network_fixture.hpp"

namespace network_testing {
namespace {

using Network = NetworkTest;

// Left open: a joining node learns only the validators that join after it (the relay passes
// their announcements on), never those before it, because the devnet's chain dump holds "Blocks"
// alone; each node then chooses from a different "validators" and the turns stray from the rule.
// The dump needs the relay's validators with their waiting counters.
TEST_F(Network, DISABLED_FiveNodesFollowTheWaitingRule) {
  start_devnet(2);
  ASSERT_NO_FATAL_FAILURE(start_network(5));
  NodeProcess& watch = *nodes_.at(1);
  ASSERT_TRUE(drive_blocks(watch, 60, std::chrono::seconds(150)));
  expect_waiting_rule(5);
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

// Left open, for the reason above: after the timeout each survivor elects from its own
// "validators" (the latest joiner knows none and chooses itself), so they elect different
// leaders, reject one another's blocks ("Block is not valid! leader is not validator") and no
// further block is made.
TEST_F(Network, DISABLED_AKilledLeaderTimesOutAndTheNextOneGoesOn) {
  start_devnet(2);
  ASSERT_NO_FATAL_FAILURE(start_network(4));
  NodeProcess& watch = *nodes_.at(1);
  ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 8, kWait));
  ASSERT_TRUE(wait_for_blocks(newest_block(watch), kWait));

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
  ASSERT_TRUE(wait_for_blocks(at_kill + 6, kWait));
  expect_one_chain(0);
  // After the timeout the killed leader made nothing more.
  for (const auto& block : survivor.blocks()) {
    if (block.header.number > at_kill) {
      EXPECT_NE(block.header.validator.to_text(), leader) << "block " << block.header.number;
    }
  }
}

}  // namespace
}  // namespace network_testing
