// One chain on a network that is disturbed: nodes that start together on an empty network, and a
// flood of gossip while blocks are made. Within a minute after the disturbance every node and
// every relay hold the same hash at every number, and blocks go on.

#include <algorithm>
#include <optional>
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
// of transactions goes through its relay, and the other node makes the block the stalled one
// waits for. The relay's queue for the stalled node is full by then, so the block waits there
// behind the flood: if it is dropped for it, the stalled node never sees it, times its leader out
// and makes a block of its own at that number, and the chain forks.
TEST_F(OneChain, ATransactionFloodWhileBlocksAreMadeKeepsOneChain) {
  // A leader's wait of 30 to 59 s: far longer than the stall and the flood read after it, even
  // on a loaded machine, so the block arrives within the wait or never.
  timer_second_ = std::chrono::seconds(1);
  constexpr auto kLeaderWait = std::chrono::seconds(30);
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
  const std::int64_t awaited = newest_block(maker) + 1;
  auto peer = HostilePeer::connect(devnet_->relay(0).p2p_address, kWait);
  ASSERT_TRUE(peer.has_value()) << peer.error();

  // Transactions of a wallet that holds nothing, refused by each node at a first look.
  const std::string penniless = fixed_phrases().at(6);  // no node's wallet
  const chain::Producer from{records::WalletAddress{*wallet::public_key_from_phrase(penniless)},
                             records::unset_peer_id(), penniless};
  records::Transaction flooding = signed_transaction(from, from.wallet, "0.5");
  stalled.pause();
  // Offers messages padded by `padding` bytes until the relay dropped more than `drops` messages
  // since, at most `most` and for at most kWait; the number the peer took, none when the drops
  // never came. Only the
  // stalled node's queue can be full: the maker reads on. Each offer carries new data: the
  // peer's gossip layer refuses data it published before, also when its own full queue dropped
  // it. An offer the peer's queue refuses is made again after a millisecond.
  std::size_t offered = 0;
  const auto flood = [&](std::size_t padding, std::uint64_t drops,
                         std::size_t most) -> std::optional<std::size_t> {
    const std::uint64_t before = devnet_->dropped_gossip(0);
    const auto until = std::chrono::steady_clock::now() + kWait;
    for (std::size_t taken = 0; taken < most && std::chrono::steady_clock::now() < until;) {
      if (devnet_->dropped_gossip(0) - before > drops) return taken;
      flooding.date = std::to_string(offered++) + std::string(padding, '0');
      if ((*peer)->publish(records::GossipMessage{flooding})) {
        ++taken;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return std::nullopt;
  };
  // Messages of 60 KB fill the queue within a second, until one is dropped. Those still on their
  // way to the relay then are forwarded to two nodes, so at most twice as many drops are theirs;
  // messages of about a kilobyte, less than a block message (a coinbase of three transactions
  // and the block's own), go on until a drop past those: one of them found no room. Each bound
  // is some twenty times what a stopped reader's queue, stream window and socket buffers hold.
  const auto large = flood(60'000, 0, 2'000);
  const bool filled = large && flood(600, 2 * *large, 20'000);
  if (!filled) {
    stalled.resume();
    const auto events = devnet_->events().snapshot();
    const bool left = std::ranges::any_of(events, [&](const devnet::Event& e) {
      return e.kind == devnet::EventKind::kPeerDisconnected && e.peer == stalled.peer_id();
    });
    FAIL() << "the relay's queue for the stalled node never filled; " << offered << " offers"
           << (left ? "; the relay lost its connection" : "");
  }
  ASSERT_TRUE(drive_blocks(maker, awaited, kWait));
  ASSERT_NO_FATAL_FAILURE(expect_relays_hold_the_chain_of(maker));
  stalled.resume();
  ASSERT_TRUE(stalled.events().wait_for(
      "block", [&](const std::string& number) { return std::stoll(number) >= awaited; },
      kLeaderWait))
      << "the stalled node never received block " << awaited;

  ASSERT_TRUE(drive_blocks(maker, awaited + 4, kWait));
  ASSERT_TRUE(wait_for_same_chain(kWait));
  expect_one_chain_with_relays();
  expect_undisturbed(2);
}

}  // namespace
}  // namespace network_testing
