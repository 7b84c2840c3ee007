/*
 * Checks the next block's reward, worked out from the newest block: its number decides whether to
 * halve, and its stored reward is the amount halved or carried on. An empty list means an empty
 * chain.
 */
#include "src/chain/block_reward.hpp"

#include <gtest/gtest.h>

namespace chain {
namespace {

records::Block newest(std::int64_t number, std::string_view reward) {
  records::Block block;
  block.header.number = number;
  block.body.coinbase.data.reward.data.value = *decimal::parse(reward);
  return block;
}

TEST(BlockReward, HalvesOnlyAfterAMultipleOfTheIntervalAndTruncates) {
  struct Case {
    std::int64_t number;
    std::string_view reward;
    std::string_view next;
  };
  // The block after number 200,000 is the first at 25. In the 14th halving, half of 0.006103515625
  // is 0.0030517578125, whose 13th place is cut off.
  const Case cases[] = {
      {199'999, "50.000000000000", "50.000000000000"},
      {200'000, "50.000000000000", "25.000000000000"},
      {200'001, "25.000000000000", "25.000000000000"},
      {400'000, "25.000000000000", "12.500000000000"},
      // Truncated, never rounded: the 14th halving.
      {2'800'000, "0.006103515625", "0.003051757812"},
      // The smallest unit halves to nothing, and nothing stays nothing.
      {9'200'000, "0.000000000001", "0.000000000000"},
      {7, "0.000000000000", "0.000000000000"},
      // A reward stored with fewer places is paid at 12.
      {3, "50.0", "50.000000000000"},
  };
  for (const Case& c : cases) {
    const records::Amount reward = block_reward({newest(c.number, c.reward)});
    EXPECT_EQ(decimal::to_string(reward), c.next) << c.number << " " << c.reward;
  }
}

TEST(BlockReward, AnEmptyChainPaysFifty) {
  EXPECT_EQ(decimal::to_string(block_reward({})), "50.000000000000");
}

TEST(BlockReward, ReachesZeroAtTheFortySixthHalving) {
  records::Amount reward = block_reward({});
  int halvings = 0;
  // Fifty is 50,000,000,000,000 units of the twelfth place. After 45 truncating halvings one unit
  // is left, and the 46th leaves none.
  while (!reward.is_zero()) {
    ++halvings;
    reward = block_reward({newest(kHalvingInterval * halvings, decimal::to_string(reward))});
  }
  EXPECT_EQ(halvings, 46);
}

}  // namespace
}  // namespace chain
