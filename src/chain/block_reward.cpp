#include "src/chain/block_reward.hpp"

namespace chain {

records::Amount block_reward(const std::vector<records::Block>& last_block) {
  if (last_block.empty()) return decimal::rescale(decimal::from_int64(50), kAmountScale);
  const records::Block& newest = last_block.front();
  records::Amount reward = newest.body.coinbase.data.reward.data.value;
  if (newest.header.number % kHalvingInterval == 0) {
    // Halving a stored amount cannot overflow; a divisor of 2 is never zero.
    reward = *decimal::divide(reward, decimal::from_int64(2), decimal::Decimal::kMaxScale);
  }
  reward = decimal::rescale(reward, kAmountScale);
  if (reward > decimal::Decimal{}) return reward;
  return decimal::rescale(decimal::Decimal{}, kAmountScale);
}

}  // namespace chain
