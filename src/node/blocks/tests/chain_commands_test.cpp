// The chain commands as the loop's command branch runs them, over one run's state of a built
// host and a database of the test's own, without the loop: the conditions each command acts on,
// the leader's time-out on the steady clock, and the end of the start-up sync.
#include "src/node/blocks/chain_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/chain/testing/producers.hpp"
#include "src/node/blocks/testing/block_steps_that_succeed.hpp"
#include "src/node/loop/testing/loop_test.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/db.hpp"
#include "src/store/documents.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace node {
namespace {

using records::testing::random_peer_id;

records::Transaction some_transaction() {
  const wallet::GeneratedPair pair = wallet::generate_keypair();
  const records::WalletAddress wallet{pair.public_key};
  return *wallet::build_transaction(pair.phrase, wallet, records::wallet_address_text(wallet),
                                    wallet, *decimal::parse("1"), *decimal::parse("0"), "");
}

class ChainCommands : public testing::LoopTest {
 protected:
  ChainCommands() : LoopTest("mvtest_commands_") {}

  void SetUp() override {
    LoopTest::SetUp();
    hold_clock();
  }

  Flow command(NodeCommand command) {
    return runtime::testing::run_blocking(
        pool_, handle_chain_command(*state_, std::move(command), chain_));
  }
  void pend(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      records::Transaction t = some_transaction();
      state_->cells->mempool.insert(t.hash, t);
    }
  }

  // Block making and syncing counted; making notes whether the block was marked in the making.
  class CountedSteps : public testing::BlockStepsThatSucceed {
   public:
    explicit CountedSteps(ChainCommands& fixture) : fixture_(fixture) {}
    Awaitable<std::expected<void, std::string>> make_block(LoopState& state,
                                                           SyncState&) const override {
      ++fixture_.blocks_made_;
      fixture_.made_while_marked_ = *state.cells->in_making_process;
      co_return std::expected<void, std::string>{};
    }
    Awaitable<std::expected<void, std::string>> sync_blocks(LoopState&, SyncState&) const override {
      ++fixture_.blocks_synced_;
      co_return std::expected<void, std::string>{};
    }

   private:
    ChainCommands& fixture_;
  };
  const CountedSteps chain_{*this};
  int blocks_made_ = 0;
  int blocks_synced_ = 0;
  bool made_while_marked_ = false;
};

TEST_F(ChainCommands, MakeBlockOnlyOnTheOwnTurnWithNoBlockInTheMaking) {
  pend(2);
  EXPECT_EQ(command(MakeBlock{}), Flow::kNext);  // turn off: a queued duplicate after the turn
  EXPECT_EQ(blocks_made_, 0);
  state_->cells->turn->turn = true;
  *state_->cells->in_making_process = true;
  EXPECT_EQ(command(MakeBlock{}), Flow::kNext);
  EXPECT_EQ(blocks_made_, 0);
  *state_->cells->in_making_process = false;
  EXPECT_EQ(command(MakeBlock{}), Flow::kNext);
  EXPECT_EQ(blocks_made_, 1);
  EXPECT_TRUE(made_while_marked_);
  EXPECT_FALSE(*state_->cells->in_making_process);
}

TEST_F(ChainCommands, LeaderTimeoutActsOnlyForTheCurrentLeaderPastItsDeadline) {
  const records::PeerId current = random_peer_id();
  const records::PeerId earlier = random_peer_id();
  state_->cells->leader->leader = current;
  state_->cells->leader->deadline = now_ + std::chrono::hours(1);
  EXPECT_EQ(command(LeaderTimeout{earlier, ""}), Flow::kNext);
  EXPECT_EQ(command(LeaderTimeout{current, ""}), Flow::kNext);  // its deadline is still ahead
  EXPECT_TRUE(sink_->values_of("status").empty());
  state_->cells->leader->deadline = now_ - std::chrono::seconds(1);
  EXPECT_EQ(command(LeaderTimeout{current, ""}), Flow::kNext);
  EXPECT_TRUE(
      sink_->wait_for_value("status", current.to_text() + " left", std::chrono::seconds(10)));
  EXPECT_TRUE(sink_->wait_for_value("status", "Choosing leader...", std::chrono::seconds(10)));
}

// A wait belongs to the turn it was started in: a time-out that was queued while the block it
// waited for (or a later one) was stored does nothing, even for the same leader past the same
// deadline; one for the turn still open acts.
TEST_F(ChainCommands, ALeaderTimeoutOfATurnThatIsOverDoesNothing) {
  const records::PeerId leader = random_peer_id();
  state_->cells->leader->leader = leader;
  state_->cells->leader->deadline = now_ - std::chrono::seconds(1);
  records::Block newest;
  newest.header.number = 51;
  newest.header.hash = "hash of block 51";
  state_->sync->last_block = {newest};
  const struct {
    const char* name;
    std::string after;
    bool acted;
  } cases[] = {
      {"started after the block before", "hash of block 50", false},
      {"started with no block yet", "", false},
      {"started after the newest block", "hash of block 51", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command(LeaderTimeout{leader, c.after}), Flow::kNext) << c.name;
    EXPECT_EQ(std::ranges::count(sink_->values_of("status"), leader.to_text() + " left"),
              c.acted ? 1 : 0)
        << c.name;
  }
}

// A node that times itself out is recorded as departed by every validator, itself among them:
// it ends the run to start over under a new peer id, its pending transactions kept for the next.
TEST_F(ChainCommands, ANodeThatTimesItselfOutStartsOverToRegisterAgain) {
  pend(2);
  const records::PeerId own = state_->in.identity.local_peer;
  state_->cells->leader->leader = own;
  state_->cells->leader->deadline = now_ - std::chrono::seconds(1);
  EXPECT_EQ(command(LeaderTimeout{own, ""}), Flow::kEnd);
  EXPECT_EQ(std::ranges::count(sink_->values_of("status"), own.to_text() + " left"), 1);
  EXPECT_EQ(stop_reason_.cause, StopReason::Cause::kOffChain);
  EXPECT_EQ(stop_reason_.returned_transactions.size(), 2u);
  EXPECT_EQ(blocks_made_, 0);
}

TEST_F(ChainCommands, StartLeaderTimerWithNoBlockYetWaitsForTheEmptyHash) {
  pend(1);
  EXPECT_EQ(command(StartLeaderTimer{}), Flow::kNext);  // one pending: nothing starts
  EXPECT_FALSE(state_->timer_slot.has_value());
  // No block yet (an empty newest-block list): the wait of the empty hash, 30 s.
  pend(1);
  EXPECT_EQ(command(StartLeaderTimer{}), Flow::kNext);
  ASSERT_TRUE(state_->timer_slot.has_value());
  EXPECT_EQ(state_->cells->leader->wait_secs, 30U);
  EXPECT_FALSE(state_->cells->leader->timer_ready);
  EXPECT_TRUE(sink_->wait_for_value("counter", "30", std::chrono::seconds(10)));
  state_->timer_slot->abort();
}

TEST_F(ChainCommands, SyncingBlocksDeletesOnlyThePendingTransactionsItRead) {
  const records::Transaction first = some_transaction();
  const records::Transaction second = some_transaction();
  using store::testing::insert_transaction_document;
  ASSERT_TRUE(insert_transaction_document(*db_, store::transaction_to_document(first)));
  mongo::Document unreadable;
  unreadable.append_utf8("hash", "no transaction");
  ASSERT_TRUE(insert_transaction_document(*db_, unreadable));
  ASSERT_TRUE(insert_transaction_document(*db_, store::transaction_to_document(second)));
  EXPECT_EQ(command(SyncingBlocks{false}), Flow::kNext);
  EXPECT_EQ(mempool_updates(), 2u);
  EXPECT_EQ(*store::testing::count_transactions(*db_), 1);
  EXPECT_EQ(*store::testing::count_transactions_with_hash(*db_, "no transaction"), 1);
  const SyncState& held = *state_->sync;
  EXPECT_TRUE(held.synced);
  EXPECT_TRUE(held.sync_after_next_block);
  EXPECT_TRUE(held.handshake_sent);
}

TEST_F(ChainCommands, LeaderTimeoutAtBeforeAndAfterTheDeadline) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds deadline_in;
    bool acted;
  };
  const Case cases[] = {
      {"1 ms before the deadline", milliseconds(1), false},
      {"at the deadline", milliseconds(0), true},
      {"past the deadline", milliseconds(-1), true},
  };
  for (const Case& c : cases) {
    const records::PeerId leader = random_peer_id();
    state_->cells->leader->leader = leader;
    state_->cells->leader->deadline = now_ + c.deadline_in;
    EXPECT_EQ(command(LeaderTimeout{leader, ""}), Flow::kNext) << c.name;
    EXPECT_EQ(std::ranges::count(sink_->values_of("status"), leader.to_text() + " left"),
              c.acted ? 1 : 0)
        << c.name;
  }
}

// A validator the database would not let go stays a candidate of every leader choice: the node
// says so and ends (a local fault), and reports no departure.
TEST_F(ChainCommands, ARemovalTheDatabaseRefusesEndsTheNodeAndNoOneLeaves) {
  auto unreachable = mongo::Client::connect("mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=200");
  ASSERT_TRUE(unreachable.has_value());
  state_->in.db = unreachable->database("mvtest_none");
  const records::PeerId leader = random_peer_id();
  state_->cells->leader->leader = leader;
  state_->cells->leader->deadline = now_ - std::chrono::seconds(1);

  // The leader's time ran out: the command branch ends the node.
  EXPECT_EQ(command(LeaderTimeout{leader, ""}), Flow::kEnd);
  EXPECT_EQ(exit_code_, 1);

  const auto statuses = sink_->values_of("status");
  EXPECT_EQ(std::ranges::count_if(statuses,
                                  [](const std::string& status) {
                                    return status.ends_with(" left") ||
                                           status == "Choosing leader...";
                                  }),
            0);
}

// The system clock may be set while a leader's wait runs (by hand, or by time synchronisation):
// the wait and the test of its deadline are measured on the steady clock, so the time-out still
// removes the silent leader, and only the deadline in the log moves.
TEST_F(ChainCommands, ALeaderTimeOutIsActedOnWhateverTheSystemClockDoes) {
  using namespace std::chrono;
  settings_.timer_second = milliseconds(1);
  state_->cells->set_clock([] { return steady_clock::now(); });
  std::atomic<std::int64_t> step_secs{0};
  state_->cells->set_utc_clock([&] { return system_clock::now() + seconds(step_secs.load()); });
  auto next_timeout = [&]() -> std::optional<LeaderTimeout> {
    // Block making after a re-election sends MakeBlock too; only the time-out counts here.
    while (true) {
      auto received = runtime::testing::run_blocking(pool_, commands_rx_->recv_for(seconds(30)));
      if (!received) return std::nullopt;
      if (auto* timeout = std::get_if<LeaderTimeout>(&*received)) return *timeout;
    }
  };
  const struct {
    const char* name;
    hours step;
  } cases[] = {
      {"set back an hour", hours(-1)}, {"not set", hours(0)}, {"set on an hour", hours(1)}};
  for (const auto& c : cases) {
    step_secs = 0;
    const records::PeerId leader = random_peer_id();
    state_->cells->leader->leader = leader;
    state_->cells->leader->timer_ready = true;
    pend(2);
    ASSERT_EQ(command(StartLeaderTimer{}), Flow::kNext) << c.name;
    step_secs = duration_cast<seconds>(c.step).count();
    const auto timeout = next_timeout();
    ASSERT_TRUE(timeout.has_value()) << c.name;
    EXPECT_EQ(timeout->leader, leader) << c.name;
    EXPECT_EQ(command(*timeout), Flow::kNext) << c.name;
    EXPECT_EQ(std::ranges::count(sink_->values_of("status"), leader.to_text() + " left"), 1)
        << c.name;
  }
}

TEST_F(ChainCommands, SyncingBlocksAloneTakesTheTurnAndMakesABlockAtOnce) {
  // A leader timer still waiting from before the sync: alone, the node stops it.
  state_->timer_slot = runtime::spawn(pool_.executor(), runtime::sleep_for(std::chrono::hours(1)));
  const runtime::TaskHandle timer = *state_->timer_slot;
  state_->cells->leader->timer_ready = false;
  EXPECT_EQ(command(SyncingBlocks{true}), Flow::kNext);
  EXPECT_FALSE(state_->timer_slot.has_value());
  EXPECT_EQ(runtime::testing::run_blocking(pool_, timer.join()), runtime::TaskOutcome::kAborted);
  EXPECT_TRUE(state_->cells->leader->timer_ready);
  EXPECT_TRUE(state_->cells->turn->turn);
  EXPECT_EQ(sink_->values_of("turn"), std::vector<std::string>{"true"});
  // The block is made although the mempool is empty; the held blocks are left alone.
  EXPECT_EQ(blocks_made_, 1);
  EXPECT_EQ(blocks_synced_, 0);
  EXPECT_FALSE(made_while_marked_);
  const SyncState& held = *state_->sync;
  EXPECT_FALSE(held.sync_message_pending);
  EXPECT_TRUE(held.synced);
  EXPECT_FALSE(held.sync_after_next_block);
  EXPECT_TRUE(held.handshake_sent);
  const auto statuses = sink_->values_of("status");
  EXPECT_NE(std::ranges::find(statuses, "Syncing Completed"), statuses.end());
}

TEST_F(ChainCommands, SyncingBlocksNotAloneTurnsOffTwiceAndSyncsTheHeldBlocks) {
  EXPECT_EQ(command(SyncingBlocks{false}), Flow::kNext);
  EXPECT_FALSE(state_->cells->turn->turn);
  EXPECT_EQ(sink_->values_of("turn"), (std::vector<std::string>{"false", "false"}));
  EXPECT_EQ(blocks_made_, 0);
  EXPECT_EQ(blocks_synced_, 1);
  const SyncState& held = *state_->sync;
  EXPECT_TRUE(held.sync_message_pending);  // only a node alone announces itself here
  EXPECT_TRUE(held.synced);
  EXPECT_TRUE(held.sync_after_next_block);
  EXPECT_TRUE(held.handshake_sent);
}

// The blocks held while the node joined came from gossip, from anyone: a forgery in a registered
// producer's name, or blocks past a gap, end neither the join nor the process. The forgery is
// dropped and the real blocks stored; after a gap the relay is asked for its chain, with the
// dropped block it may hold.
TEST_F(ChainCommands, HeldBlocksAPeerSentNeverEndTheJoin) {
  const chain::Producer producer = chain::testing::new_producer();
  const chain::Producer forger = chain::testing::forger_of(producer);
  ASSERT_TRUE(chain::testing::register_producer(*db_, producer));
  const auto relay = random_peer_id();
  const auto after = [&](const std::vector<records::Block>& last, const chain::Producer& maker) {
    return chain::testing::next_block(last, maker, producer.wallet, relay, chain::system_clock());
  };
  const records::Block b1 = after({}, producer);
  ASSERT_TRUE(chain::insert_block(b1, *db_));
  const records::Block b2 = after({b1}, producer);
  const records::Block forged2 = after({b1}, forger);
  const records::Block b3 = after({b2}, producer);
  const records::Block b4 = after({b3}, producer);
  state_->current_relay.peerid = random_peer_id();
  struct Case {
    const char* what;
    std::vector<records::Block> held;
    std::int64_t blocks;  // stored afterwards
    bool asks;
  };
  // The gap first: it stores nothing.
  const Case cases[] = {
      {"blocks past a gap", {b3, b4}, 1, true},
      {"a forgery that would stand in for the real block", {b2, forged2, b3}, 3, false},
  };
  const NodeBlockSteps steps;
  for (const Case& c : cases) {
    *state_->sync = new_sync_state();
    for (const records::Block& block : c.held) {
      state_->sync->received_blocks.push_back({chain::clone_block(block), producer.peer_id});
    }
    EXPECT_EQ(runtime::testing::run_blocking(
                  pool_, handle_chain_command(*state_, SyncingBlocks{false}, steps)),
              Flow::kNext)
        << c.what;
    EXPECT_EQ(exit_code_, -1) << c.what;
    const SyncState& sync = *state_->sync;
    EXPECT_TRUE(sync.synced) << c.what;
    EXPECT_TRUE(sync.received_blocks.empty()) << c.what;
    EXPECT_EQ(*store::testing::count_blocks(*db_), c.blocks) << c.what;
    EXPECT_EQ(sync.relay_chain_asked.has_value(), c.asks) << c.what;
    EXPECT_EQ(sync.dropped_ahead, c.asks ? std::optional(b4.header.hash) : std::nullopt) << c.what;
  }
  EXPECT_EQ(*store::testing::count_blocks_with_hash(*db_, forged2.header.hash), 0);
}

}  // namespace
}  // namespace node
