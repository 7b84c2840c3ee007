// The block reward: 50 for the first blocks, halved in the block after every block whose number
// is a multiple of 200,000. It is copied from the newest block's coinbase, not computed from the
// height, so every node that holds the same newest block pays the same reward.
#pragma once

#include <cstdint>
#include <vector>

#include "src/records/block.hpp"

namespace chain {

// Amounts are rescaled to this many places before they are stored, compared or credited.
inline constexpr std::uint32_t kAmountScale = 12;
inline constexpr std::int64_t kHalvingInterval = 200'000;

// The reward of the block after `last_block` (the newest stored block, or empty when there is
// none; only element 0 is read), rescaled to 12 places: 50 for an empty chain; else the newest
// block's reward payout, divided by 2 when its number is a multiple of kHalvingInterval, and
// truncated, never rounded, so the 46th halving reaches 0, where the reward stays.
records::Amount block_reward(const std::vector<records::Block>& last_block);

}  // namespace chain
