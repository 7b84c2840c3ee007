// The ordering of held blocks into the chain that continues the newest block.

#include <gtest/gtest.h>

#include "src/base/testing/recording_sink.hpp"
#include "src/node/sync/sync_blocks.hpp"

namespace node {
namespace {

// Fills in only the two hashes that link one block to the next; every other field keeps its
// default, so the cases below turn on links alone.
records::BlockMessage held(std::string hash, std::string previous) {
  records::BlockMessage message;
  message.block.header.hash = std::move(hash);
  message.block.header.previous = std::move(previous);
  return message;
}

// Keeps the held order, so comparing the result checks the sequence as well as which blocks
// remain.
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
  // From B0 the first row links B1, then B2; B4 needs the absent B3 and is dropped. In the loop
  // row B1 leads to B0, whose successor B1 is already placed, so the chain stops at two.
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
  // Without a newest block there is no hash to start from, and the result must equal that of a
  // gap.
  for (const bool has_newest : {true, false}) {
    SyncState state;
    if (has_newest) {
      records::Block newest;
      newest.header.hash = "B0";
      state.last_block = {newest};
    }
    // These two link to each other, but B2 needs B1, which is neither held nor newest.
    state.received_blocks = {held("B3", "B2"), held("B2", "B1")};
    // Copied first because sorting works on the state in place; a failure must keep even the
    // order, B3 before B2.
    const auto before = state.received_blocks;
    base::testing::RecordingSink sink;
    auto sorted = sort_blocks(state, sink);
    ASSERT_FALSE(sorted);
    EXPECT_EQ(sorted.error(), kMissedBlocks);
    EXPECT_EQ(state.received_blocks, before);
  }
}

}  // namespace
}  // namespace node
