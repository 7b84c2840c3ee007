// Churn under a running network: a relay that goes away and comes back, and a database server
// that restarts under a node or stays away for a while. What must hold afterwards: no block and
// no pending transaction is lost, every node ends on one chain, a node waits out a database that
// is away for a while, and a node whose storage fails for longer says so.

#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "src/chain/block_making.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/sync/sync_blocks.hpp"
#include "tests/network/database_server.hpp"
#include "tests/network/network_fixture.hpp"

namespace network_testing {
namespace {

namespace texts = node::texts;

class Churn : public NetworkTest {
 protected:
  // No leader is meant to time out here: leaders get 6 to 12 s, so that a loaded machine does
  // not make one miss its turn.
  Churn() { timer_second_ = std::chrono::milliseconds(200); }

  // Waits until every running node has a gossip subscription on relay `index` (seen at or
  // after the event log's position `from`), so that the relay reaches them all.
  void expect_all_on_relay(std::size_t index, std::size_t from = 0) {
    const std::string ip = devnet_->relay(index).ip;
    for (NodeProcess* node : running_nodes()) {
      const std::string id = node->peer_id();
      EXPECT_TRUE(devnet_->events()
                      .wait_for(
                          [&](const devnet::Event& e) {
                            return e.kind == devnet::EventKind::kPeerSubscribed && e.peer == id &&
                                   e.relay == ip;
                          },
                          kWait, from)
                      .has_value())
          << node->spec().folder << " is not on relay " << ip;
    }
  }

  // Node 1 on `server` (a database server of the test's own) as the first node of a devnet of
  // one relay, then node 2 joined.
  void start_two_with_node_1_on(DatabaseServer& server) {
    ASSERT_TRUE(server.start()) << "no database server of our own would start; see "
                                << server.folder();
    start_devnet(1);
    NodeProcess& first = start_node(1, server.uri());
    ASSERT_TRUE(first.events().wait_for_value("block", "1", kWait));
    ASSERT_NO_FATAL_FAILURE(join(2));
  }

  // How often `node` has emitted `status` with exactly `text`.
  static std::size_t times(const NodeProcess& node, const std::string& text) {
    const auto values = node.events().values_of("status");
    return static_cast<std::size_t>(std::count(values.begin(), values.end(), text));
  }
};

// Each relay in turn goes away and comes back on its address with its identity. The nodes carry
// on through the other relay while it is down (a transaction submitted then ends in a block like
// any other), and take it up again once the relay network announces it, which the next round
// relies on: with the other relay down, that relay alone carries the network.
TEST_F(Churn, EachRelayRestartsInTurnAndTheNetworkLosesNothing) {
  start_devnet(2);
  ASSERT_NO_FATAL_FAILURE(start_network(4));
  for (std::size_t relay : {0u, 1u}) {
    ASSERT_NO_FATAL_FAILURE(expect_all_on_relay(relay));
  }
  NodeProcess& watch = *nodes_.at(1);
  ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 4, kWait));
  ASSERT_TRUE(wait_for_blocks(newest_block(watch), kWait));
  const auto before = watch.blocks();
  std::vector<std::string> sent_while_down;

  for (std::size_t relay : {0u, 1u}) {
    SCOPED_TRACE("relay " + std::to_string(relay));
    const std::size_t other = 1 - relay;
    const std::string stopped = devnet_->relay(relay).peer_id;
    const std::string established = std::string(texts::kConnectionEstablished) + stopped;
    std::map<const NodeProcess*, std::size_t> established_before;
    for (NodeProcess* node : running_nodes()) {
      established_before[node] = times(*node, established);
    }

    devnet_->stop_relay(relay);
    const std::string closed = std::string(texts::kConnectionClosed) + stopped +
                               std::string(texts::kRelaysRemaining) + "1";
    for (NodeProcess* node : running_nodes()) {
      EXPECT_TRUE(node->events().wait_for_value("status", closed, kWait)) << node->spec().folder;
    }
    auto during = transactions_->send(watch.wallet(), "0.7");
    ASSERT_TRUE(during.has_value()) << during.error();
    sent_while_down.push_back(*during);
    ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 4, kWait)) << "no block while down";

    const std::size_t from = devnet_->events().size();
    const auto restarted = devnet_->restart_relay(relay);
    ASSERT_TRUE(restarted.has_value()) << restarted.error();
    EXPECT_EQ(devnet_->relay(relay).peer_id, stopped);
    ASSERT_TRUE(
        devnet_->events()
            .wait_for(
                [](const devnet::Event& e) { return e.kind == devnet::EventKind::kChainCaughtUp; },
                kWait, from)
            .has_value());
    devnet_->announce_relay(other, relay);
    for (NodeProcess* node : running_nodes()) {
      EXPECT_TRUE(
          node->events().wait_for_count("status", established, established_before[node] + 1, kWait))
          << node->spec().folder << " did not take the relay up again";
    }
    ASSERT_NO_FATAL_FAILURE(expect_all_on_relay(relay, from));
    ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 4, kWait)) << "no block after restart";
  }

  // Every transaction sent so far is in the leader's mempool when the blocks below are made.
  const std::vector<std::string> pending = transactions_->sent();
  ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 3, kWait));
  ASSERT_TRUE(wait_for_blocks(newest_block(watch), kWait));
  EXPECT_EQ(running_nodes().size(), 4u) << "a node ended";
  expect_one_chain(0);

  const auto chain = watch.blocks();
  ASSERT_GE(chain.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(chain[i].header.hash, before[i].header.hash) << "block " << i + 1 << " changed";
  }
  std::map<std::string, int> included;
  for (const auto& block : chain) {
    for (const auto& transaction : block.body.transactions) ++included[transaction.hash];
  }
  for (const auto& hash : pending) {
    EXPECT_EQ(included[hash], 1) << "transaction " << hash << " is in " << included[hash]
                                 << " blocks";
  }
  for (const auto& hash : sent_while_down) {
    EXPECT_EQ(included[hash], 1) << "the transaction sent while a relay was down";
  }
  expect_balances_match(watch);
  for (auto* node : running_nodes()) {
    EXPECT_TRUE(node->events().values_of("error").empty()) << node->spec().folder;
  }
}

// The node's database server goes away under it. While the node needs nothing stored it goes on
// when the server is back. Once a block is due that it cannot store, and the server stays away
// past the node's wait for it, it ends with exit code 1 after the failure's log line, whoever
// made the block: its own block is published only once
// stored, and another validator's block is not taken for a bad one (nobody is removed). What it
// had stored is all there when the server is back, and the program started again rejoins.
TEST_F(Churn, TheDatabaseRestartsUnderANode) {
  // Its wait for the database ends soon: what this scenario shows is the end past it.
  db_outage_limit_ = std::chrono::seconds(2);
  const struct {
    const char* name;
    bool other_makes_it;  // the due block is another validator's, received by gossip
    std::string logged;   // how the failure's line in the log, and the `error` the node ends
                          // with, begin
  } cases[] = {
      // The node keeps its newest block and its ledger, which holds every stored hash (it started
      // on an empty chain): making the block asks the store nothing until it inserts the block,
      // and that is what fails; the event loop logs it and ends, and the end shows the reason.
      {"its own block", false, std::string(chain::errors::kInsertBlock)},
      // Checking it needs its producer's wallet, and that lookup fails first; the gossip branch
      // logs it, emits it as `error` and ends: shown once.
      {"another validator's block", true, std::string(node::kQueryValidatorsFailed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseServer server;
    ASSERT_TRUE(server.start()) << "no database server of our own would start; see "
                                << server.folder();
    start_devnet(1);
    NodeProcess* node = &start_node(1, server.uri());
    ASSERT_TRUE(node->events().wait_for_value("block", "1", kWait));
    if (c.other_makes_it) {
      ASSERT_NO_FATAL_FAILURE(join(2));
    }
    ASSERT_TRUE(drive_blocks(*node, newest_block(*node) + 2, kWait));

    // A restart while nothing is to be stored: the node does not notice and goes on.
    server.stop();
    ASSERT_TRUE(server.start_again());
    ASSERT_TRUE(drive_blocks(*node, newest_block(*node) + 2, kWait));
    if (c.other_makes_it) {
      // Until the other validator leads (with two, they take turns).
      const std::string other = nodes_.at(2)->peer_id();
      auto leader = [&] {
        const auto chosen = node->events().values_of("leader");
        return chosen.empty() ? std::string() : chosen.back();
      };
      // Bounded: were the other validator removed, the node would lead every block itself.
      const auto until = std::chrono::steady_clock::now() + kWait;
      while (leader() != other) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the other validator never leads";
        ASSERT_TRUE(drive_blocks(*node, newest_block(*node) + 1, kWait));
      }
      ASSERT_TRUE(wait_for_blocks(newest_block(*node), kWait));
    }
    const auto stored = node->blocks();
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(newest_block(*node)));
    // The node emits its block before the relay's thread has taken it from the gossip: the
    // relay's chain is read once it has.
    const auto relay_took = [n = static_cast<std::int64_t>(stored.size())](const devnet::Event& e) {
      return e.kind == devnet::EventKind::kBlockAppended && e.number == n;
    };
    ASSERT_TRUE(devnet_->events().wait_for(relay_took, kWait)) << "the relay never took the block";
    const std::size_t relay_had = devnet_->chain(0).size();

    // Down while a block is due.
    server.stop();
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(transactions_->send(node->wallet(), "0.5").has_value());
    }
    // A wait for blocks that the node will never store ends as soon as the node does, with its
    // reason (the suite's time-out ends a wait that does not).
    EXPECT_FALSE(wait_for_blocks(newest_block(*node) + 1'000, std::chrono::hours(1)));
    ASSERT_TRUE(node->ended()) << "the node went on without its database";
    EXPECT_EQ(node->exit_status(), 1);
    EXPECT_NE(ended_nodes().find(" ended with exit status 1"), std::string::npos) << ended_nodes();
    EXPECT_EQ(newest_block(*node), static_cast<std::int64_t>(stored.size()));
    const std::string log = node->log_text();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find(node::kDatabaseGaveUp), std::string::npos) << log;
    EXPECT_TRUE(node->events().wait_for_value("status", std::string(node::kDatabaseWaiting),
                                              std::chrono::milliseconds(0)));
    const auto errors = node->events().values_of("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().starts_with(c.logged)) << errors.front();
    if (c.other_makes_it) {
      // The block was sound: the network has it, and its maker was not removed for it.
      EXPECT_TRUE(wait_for_blocks(static_cast<std::int64_t>(stored.size()) + 1, kWait));
      const std::string other = nodes_.at(2)->peer_id();
      EXPECT_FALSE(
          node->events().wait_for_value("status", other + " left", std::chrono::milliseconds(0)));
      EXPECT_EQ(log.find("wrong block recieved"), std::string::npos) << log;
    } else {
      EXPECT_EQ(devnet_->chain(0).size(), relay_had) << "a block went out that was not stored";
    }

    ASSERT_TRUE(server.start_again());
    const auto after = node->blocks();
    ASSERT_EQ(after.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(after[i].header.hash, stored[i].header.hash) << "block " << i + 1;
    }

    // Started again, the program rebuilds its chain from the relay and follows it.
    ASSERT_NO_FATAL_FAILURE(join(1, server.uri()));
    node = nodes_.at(1).get();
    ASSERT_TRUE(drive_blocks(*node, newest_block(*node) + 2, kWait));
    ASSERT_TRUE(wait_for_blocks(newest_block(*node), kWait));
    expect_one_chain(0);
    // The other validator goes on making blocks, so the relay may hold one more than the node
    // has yet: the node must come to hold every block the relay had.
    const auto relay_chain = devnet_->chain(0);
    ASSERT_TRUE(wait_for_blocks(static_cast<std::int64_t>(relay_chain.size()), kWait));
    const auto rebuilt = node->blocks();
    ASSERT_GE(rebuilt.size(), relay_chain.size());
    for (std::size_t i = 0; i < relay_chain.size(); ++i) {
      EXPECT_EQ(rebuilt[i].header.hash, relay_chain[i].header.hash) << "block " << i + 1;
    }
    // The nodes go while their database server still answers.
    nodes_.clear();
    devnet_.reset();
  }
}

// The database of one of two validators is away for 15 s (a replica set's election takes about
// 10), while a block is due. That node waits and says so, takes up what it was doing once its
// server answers again, and the network goes on as one chain: the block of the outage stored
// once on each node, nobody removed, no error.
TEST_F(Churn, ANodeWaitsOutADatabaseAwayForFifteenSeconds) {
  // Leaders get 30 to 59 s, longer than the outage: the other validator waits for a leader
  // whose database is away, as it would for one that is slow.
  timer_second_ = std::chrono::seconds(1);
  DatabaseServer server;
  ASSERT_NO_FATAL_FAILURE(start_two_with_node_1_on(server));
  NodeProcess& node = *nodes_.at(1);
  ASSERT_TRUE(drive_blocks(node, newest_block(node) + 2, kWait));
  ASSERT_TRUE(wait_for_blocks(newest_block(node), kWait));
  const std::int64_t before = newest_block(node);
  const std::string waiting(node::kDatabaseWaiting);
  const std::string back(node::kDatabaseBack);

  const auto stopped_at = std::chrono::steady_clock::now();
  server.stop();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(transactions_->send(node.wallet(), "0.5").has_value());
  }
  // Whoever makes the due block, this node needs its database for it: to store its own, or to
  // look up the other's producer and store it.
  ASSERT_TRUE(node.events().wait_for_value("status", waiting, kWait)) << "the node never waited";
  // The outage's length is the scenario itself: the server stays away until 15 s have passed.
  std::this_thread::sleep_until(stopped_at + std::chrono::seconds(15));
  EXPECT_FALSE(node.ended()) << "the node ended while its database was away";
  ASSERT_TRUE(server.start_again());
  ASSERT_TRUE(node.events().wait_for_value("status", back, kWait)) << "the node did not go on";

  ASSERT_TRUE(wait_for_blocks(before + 1, kWait)) << "the block of the outage";
  ASSERT_TRUE(drive_blocks(node, newest_block(node) + 2, kWait)) << "no block after the outage";
  ASSERT_TRUE(wait_for_same_chain(kWait));
  EXPECT_EQ(running_nodes().size(), 2u) << "a node ended";
  expect_one_chain(0);
  const std::string other = nodes_.at(2)->peer_id();
  const std::string own = node.peer_id();
  for (NodeProcess* each : running_nodes()) {
    EXPECT_TRUE(each->events().values_of("error").empty()) << each->spec().folder;
    for (const std::string& peer : {own, other}) {
      EXPECT_FALSE(
          each->events().wait_for_value("status", peer + " left", std::chrono::milliseconds(0)))
          << each->spec().folder << ": " << peer << " was removed";
    }
  }
  const std::string log = node.log_text();
  EXPECT_NE(log.find(waiting), std::string::npos) << log;
  EXPECT_NE(log.find(back), std::string::npos) << log;
  EXPECT_EQ(log.find(node::kDatabaseGaveUp), std::string::npos) << log;
  // The nodes go while their database servers still answer.
  nodes_.clear();
  devnet_.reset();
}

// A leader's database stops answering for longer than one leader wait, twice. The other
// validator times the leader out and goes on without it; the leader stores its block once its
// server is back, finds that block off the relay's chain and starts over from the relay's chain,
// registered anew (the second time it had been recorded as departed). Within a minute after each
// outage both nodes and the relay hold the same hash at every number, and blocks go on.
TEST_F(Churn, ALeadersDatabaseAwayPastOneLeaderWait) {
  timer_second_ = std::chrono::milliseconds(100);  // a leader's wait of 3 to 6 s
  DatabaseServer server;
  ASSERT_NO_FATAL_FAILURE(start_two_with_node_1_on(server));
  NodeProcess& leader = *nodes_.at(1);
  NodeProcess& other = *nodes_.at(2);
  ASSERT_TRUE(drive_blocks(other, newest_block(other) + 2, kWait));
  for (int outage = 1; outage <= 2; ++outage) {
    SCOPED_TRACE("outage " + std::to_string(outage));
    // Its peer id of now: a node that starts over takes a new one.
    const std::string id = leader.events().values_of("peerid").back();
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (other.events().values_of("leader").back() != id) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the node never leads";
      ASSERT_TRUE(drive_blocks(other, newest_block(other) + 1, kWait));
    }
    server.stop();
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(transactions_->send(other.wallet(), "0.5").has_value());
    }
    ASSERT_TRUE(other.events().wait_for_value("status", id + " left", kWait))
        << "the other validator never timed the leader out";
    ASSERT_TRUE(server.start_again());

    // Blocks until the leader (started over, or not) takes them from the gossip again.
    ASSERT_TRUE(drive_blocks(leader, newest_block(other) + 2, kWait));
    ASSERT_TRUE(wait_for_same_chain(kWait));
    EXPECT_EQ(running_nodes().size(), 2u) << "a node ended";
    expect_one_chain(0);
    expect_relays_hold_the_chain_of(other);
  }
  // The nodes go while their database server still answers.
  nodes_.clear();
  devnet_.reset();
}

}  // namespace
}  // namespace network_testing
