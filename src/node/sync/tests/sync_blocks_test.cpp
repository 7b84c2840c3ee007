// The ordering of held blocks into the chain that continues the newest block, and block syncing
// over the development database: departures applied once, stored blocks skipped, held blocks
// that do not fit dropped while the run goes on.

#include "src/node/sync/sync_blocks.hpp"

#include <gtest/gtest.h>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_validation.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/chain/testing/producers.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/blocks.hpp"
#include "src/store/testing/stored_documents.hpp"

namespace node {
namespace {

records::BlockMessage held(std::string hash, std::string previous) {
  records::BlockMessage message;
  message.block.header.hash = std::move(hash);
  message.block.header.previous = std::move(previous);
  return message;
}

std::vector<std::string> hashes(const SyncState& state) {
  std::vector<std::string> out;
  for (const auto& message : state.received_blocks) out.push_back(message.block.header.hash);
  return out;
}

TEST(SortBlocks, KeepsTheChainFromTheNewestBlockAndDropsTheRest) {
  struct Case {
    const char* what;
    std::vector<records::BlockMessage> held;
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      {"out of order, one behind a gap",
       {held("B2", "B1"), held("B4", "B3"), held("B1", "B0")},
       {"B1", "B2"}},
      {"two naming the same previous: the later wins",
       {held("B1", "B0"), held("B1x", "B0"), held("B2", "B1x")},
       {"B1x", "B2"}},
      {"a loop of hashes ends", {held("B1", "B0"), held("B0", "B1")}, {"B1", "B0"}},
  };
  for (const Case& c : cases) {
    SyncState state;
    records::Block newest;
    newest.header.hash = "B0";
    state.last_block = {newest};
    state.received_blocks = c.held;
    base::testing::RecordingSink sink;
    ASSERT_TRUE(sort_blocks(state, sink)) << c.what;
    EXPECT_EQ(hashes(state), c.chain) << c.what;
    EXPECT_EQ(sink.values_of("status"),
              (std::vector<std::string>{"Sorting Blocks...", "Blocks Sorted"}));
  }
}

TEST(SortBlocks, NothingContinuingTheNewestBlockLeavesTheHeldBlocks) {
  for (const bool has_newest : {true, false}) {
    SyncState state;
    if (has_newest) {
      records::Block newest;
      newest.header.hash = "B0";
      state.last_block = {newest};
    }
    state.received_blocks = {held("B3", "B2"), held("B2", "B1")};
    const auto before = state.received_blocks;
    base::testing::RecordingSink sink;
    auto sorted = sort_blocks(state, sink);
    ASSERT_FALSE(sorted);
    EXPECT_EQ(sorted.error(), kMissedBlocks);
    EXPECT_EQ(state.received_blocks, before);
  }
}

class SyncBlocks : public mongo::testing::DevDatabase {
 protected:
  void SetUp() override {
    DevDatabase::SetUp();
    kept_.emplace(database(), database_wait(database(), sink_, std::chrono::milliseconds(0)));
  }
  void TearDown() override {
    kept_.reset();
    DevDatabase::TearDown();
  }
  SyncInputs inputs() { return {database(), sink_, std::nullopt, nullptr, ledger_, *kept_}; }
  base::testing::RecordingSink sink_;
  SharedLedger ledger_;
  std::optional<KeptWriter> kept_;
};

TEST_F(SyncBlocks, NothingHeldSucceedsWithItsTwoStatuses) {
  SyncState state;
  ASSERT_TRUE(sync_blocks(state, inputs()));
  EXPECT_EQ(sink_.values_of("status"),
            (std::vector<std::string>{"Syncing blocks\u2026", "pull validators..."}));
}

TEST_F(SyncBlocks, AHeldDepartureIsAppliedOnceAcrossRuns) {
  // Without clearing, every later run deletes, announces and records the departure again.
  SyncState state;
  records::Outnode departed;
  departed.peerid = records::testing::random_peer_id();
  state.held_outnodes = {departed};
  state.announced_peers.insert(departed.peerid.to_text());
  ASSERT_TRUE(sync_blocks(state, inputs()));
  ASSERT_TRUE(sync_blocks(state, inputs()));
  const auto statuses = sink_.values_of("status");
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), departed.peerid.to_text() + " left"), 1);
  EXPECT_EQ(*store::testing::count_outnodes(database()), 1);
  EXPECT_FALSE(state.announced_peers.contains(departed.peerid.to_text()));
  EXPECT_TRUE(state.held_outnodes.empty());
}

TEST_F(SyncBlocks, AStoredBlockIsSkippedAndAnUnfitOneDroppedWhileTheRunGoesOn) {
  records::Block stored;
  stored.header.number = 1;
  stored.header.hash = "h1";
  stored.header.previous = "This Is The Genesis Block";
  ASSERT_TRUE(chain::insert_block(stored, database()));
  records::BlockMessage again{chain::clone_block(stored), records::testing::random_peer_id()};
  SyncState state;
  ASSERT_TRUE(chain::reload_newest(database(), state.last_block));  // as the loop does
  state.received_blocks = {again};
  auto synced = sync_blocks(state, inputs());  // one held block: no ordering, skipped as stored
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_EQ(synced->unfit, 0U);
  EXPECT_TRUE(state.received_blocks.empty());
  ASSERT_EQ(state.last_block.size(), 1U);
  EXPECT_EQ(state.last_block.front().header.hash, "h1");
  EXPECT_EQ(sink_.values_of("status").back(), "pull validators...");
}

// What a peer gossiped while the node joined: each held block that does not fit is dropped with
// its log line and the run goes on (a block never ends the node); those that did not continue
// the chain are counted, for the relay to be asked, with the highest past the next block.
TEST_F(SyncBlocks, HeldBlocksThatDoNotFitAreDroppedAndTheRunGoesOn) {
  const chain::Producer producer = chain::testing::new_producer();
  // Anyone can write a header naming a registered producer; only its wallet can sign it.
  const chain::Producer forger = chain::testing::forger_of(producer);
  ASSERT_TRUE(chain::testing::register_producer(database(), producer));
  const auto relay = records::testing::random_peer_id();
  const auto after = [&](const std::vector<records::Block>& last, const chain::Producer& maker,
                         const records::WalletAddress& relay_wallet) {
    return chain::testing::next_block(last, maker, relay_wallet, relay, chain::system_clock());
  };
  const records::Block b1 = after({}, producer, producer.wallet);
  ASSERT_TRUE(chain::insert_block(b1, database()));
  ledger_.apply(b1);
  const records::Block other1 = after({}, producer, forger.wallet);
  const records::Block b2 = after({b1}, producer, producer.wallet);
  const records::Block forged2 = after({b1}, forger, forger.wallet);
  const records::Block b3 = after({b2}, producer, producer.wallet);
  const records::Block b4 = after({b3}, producer, producer.wallet);
  const std::string signer_line = "wrong block recieved from " + producer.peer_id.to_text() +
                                  ", cause: " + std::string(chain::rejections::kSigner);

  struct Case {
    const char* what;
    std::vector<records::Block> held;
    bool another_leader;  // a leader is expected, and it is not the producer
    std::string newest;   // the newest stored block's hash afterwards
    std::size_t unfit;
    std::optional<std::string> unfit_ahead;
    std::string last_log;  // "": not looked at
  };
  // The rows that store nothing come first: the chain grows only in the last.
  const Case cases[] = {
      {"a forgery alone", {forged2}, false, b1.header.hash, 0, std::nullopt, signer_line},
      {"a gap: only blocks past the next",
       {b3, b4},
       false,
       b1.header.hash,
       2,
       b4.header.hash,
       std::string(kMissedBlocks)},
      {"one block past the next", {b4}, false, b1.header.hash, 1, b4.header.hash, ""},
      {"another block at a number the chain holds",
       {other1},
       false,
       b1.header.hash,
       1,
       std::nullopt,
       ""},
      {"a block of another than the leader, and the one after it",
       {b2, b3},
       true,
       b1.header.hash,
       1,
       b3.header.hash,
       ""},
      {"a forgery after the real block of its number",
       {b2, forged2, b3},
       false,
       b3.header.hash,
       0,
       std::nullopt,
       ""},
  };
  for (const Case& c : cases) {
    SyncState state;
    ASSERT_TRUE(chain::reload_newest(database(), state.last_block));
    for (const records::Block& block : c.held) {
      state.received_blocks.push_back({chain::clone_block(block), producer.peer_id});
    }
    SyncInputs in = inputs();
    if (c.another_leader) in.leader = records::testing::random_peer_id();
    auto synced = sync_blocks(state, in);
    ASSERT_TRUE(synced) << c.what << ": " << synced.error();
    EXPECT_EQ(synced->unfit, c.unfit) << c.what;
    EXPECT_EQ(synced->unfit_ahead, c.unfit_ahead) << c.what;
    EXPECT_TRUE(state.received_blocks.empty()) << c.what;
    ASSERT_EQ(state.last_block.size(), 1U) << c.what;
    EXPECT_EQ(state.last_block.front().header.hash, c.newest) << c.what;
    if (!c.last_log.empty()) {
      EXPECT_EQ(base::last_message(), c.last_log) << c.what;
    }
  }
  EXPECT_EQ(*store::testing::count_blocks(database()), 3);
  EXPECT_EQ(*store::testing::count_blocks_with_hash(database(), forged2.header.hash), 0);
}

// With no leader known yet, a held block of a peer no one registered would be taken from anyone,
// and in the ordering it would stand in for the real block of its number, the later of the two
// winning: it is dropped first, with its log line.
TEST_F(SyncBlocks, AHeldBlockOfAnUnregisteredProducerNeverStandsInForTheRealOne) {
  const chain::Producer producer = chain::testing::new_producer();
  const chain::Producer forger = chain::testing::new_producer();
  ASSERT_TRUE(chain::testing::register_producer(database(), producer));
  const auto relay = records::testing::random_peer_id();
  const records::Block first =
      chain::testing::next_block({}, producer, producer.wallet, relay, chain::system_clock());
  ASSERT_TRUE(chain::insert_block(first, database()));
  ledger_.apply(first);
  const records::Block real =
      chain::testing::next_block({first}, producer, producer.wallet, relay, chain::system_clock());
  const records::Block forged =
      chain::testing::next_block({first}, forger, forger.wallet, relay, chain::system_clock());
  SyncState state;
  ASSERT_TRUE(chain::reload_newest(database(), state.last_block));
  state.received_blocks = {{real, producer.peer_id}, {forged, forger.peer_id}};
  auto synced = sync_blocks(state, inputs());
  ASSERT_TRUE(synced) << synced.error();
  ASSERT_EQ(state.last_block.size(), 1U);
  EXPECT_EQ(state.last_block.front().header.hash, real.header.hash);
  EXPECT_EQ(*store::testing::count_blocks(database()), 2);
  EXPECT_EQ(*store::testing::count_blocks_with_hash(database(), forged.header.hash), 0);
}

TEST_F(SyncBlocks, HeldBlocksThatTheDumpHoldsAlreadyDoNotFailTheOrdering) {
  // Gossiped during the bootstrap before the dump was made: the restore stored them, and the
  // chain from the newest stored block has no place for them.
  records::Block first;
  first.header.number = 1;
  first.header.hash = "h1";
  first.header.previous = "This Is The Genesis Block";
  records::Block second = chain::clone_block(first);
  second.header.number = 2;
  second.header.hash = "h2";
  second.header.previous = "h1";
  ASSERT_TRUE(chain::insert_block(first, database()));
  ASSERT_TRUE(chain::insert_block(second, database()));
  SyncState state;
  ASSERT_TRUE(chain::reload_newest(database(), state.last_block));  // as the loop does
  state.received_blocks = {{chain::clone_block(first), records::testing::random_peer_id()},
                           {chain::clone_block(second), records::testing::random_peer_id()}};
  auto synced = sync_blocks(state, inputs());
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_TRUE(state.received_blocks.empty());
  ASSERT_EQ(state.last_block.size(), 1U);
  EXPECT_EQ(state.last_block.front().header.hash, "h2");
  EXPECT_EQ(*store::testing::count_blocks(database()), 2);
}

}  // namespace
}  // namespace node
