/*
 * Builds the coinbase of a new block out of signed payouts. build_coinbase first has split_fees
 * sum and halve the fees, so an amount overflow ends the work before anything is signed. It then
 * makes the reward, relay and producer payouts in that order, each compared with the hashes made
 * before it, and last derives the coinbase's hash, Merkle text and transaction count. The caller
 * gets a whole coinbase or an error text.
 */
#include "src/chain/coinbase.hpp"

#include <algorithm>

#include "src/chain/block_reward.hpp"
#include "src/chain/merkle_root.hpp"
#include "src/records/chain_json.hpp"
#include "src/wallet/transaction.hpp"

namespace chain {
namespace {

// The one text for an amount the decimal type cannot hold; only absurd fee sums reach it.
constexpr std::string_view kAmountOverflow =
    "Amount overflow in coinbase-(generator/block/coinbase)";

records::Amount zero_amount() {
  return decimal::rescale(decimal::Decimal{}, kAmountScale);
}

}  // namespace

std::string coinbase_merkel(const std::vector<records::Transaction>& transactions) {
  // merkle_root answers an empty list for no hashes, so without this return the front() below
  // would be undefined behaviour.
  if (transactions.empty()) return std::string{kEmptyMerkel};
  std::vector<std::string> hashes;
  hashes.reserve(transactions.size());
  for (const records::Transaction& transaction : transactions) hashes.push_back(transaction.hash);
  return merkle_root(std::move(hashes)).front();
}

std::expected<FeeSplit, std::string> split_fees(const std::vector<records::Transaction>& block) {
  FeeSplit split{zero_amount(), zero_amount(), zero_amount()};
  if (block.empty()) return split;
  records::Amount fees;
  for (const records::Transaction& transaction : block) {
    auto sum = decimal::add(fees, transaction.data.fee);
    if (!sum) return std::unexpected(std::string{kAmountOverflow});
    fees = *sum;
  }
  const records::Amount truncated = decimal::rescale(fees, kAmountScale);
  auto half = decimal::parse("0.50");
  auto relay = decimal::multiply(truncated, decimal::rescale(*half, kAmountScale));
  if (!relay) return std::unexpected(std::string{kAmountOverflow});
  // The relay's half is cut to kAmountScale before it is subtracted, so the amounts paid out add
  // up to the truncated sum. Fees of 0.000000000003 halve to 0.0000000000015; the relay gets
  // 0.000000000001 and the producer 0.000000000002.
  auto validator = decimal::subtract(truncated, decimal::rescale(*relay, kAmountScale));
  if (!validator) return std::unexpected(std::string{kAmountOverflow});
  split.fees = fees;
  split.relay_share = *relay;
  split.validator_share = *validator;
  return split;
}

std::expected<records::Coinbase, std::string> build_coinbase(
    const records::WalletAddress& own_wallet, const std::vector<records::Transaction>& transactions,
    const std::vector<records::Block>& last_block, std::string_view phrase, const std::string& date,
    const records::WalletAddress& relay_wallet, const StoredHash& stored) {
  auto split = split_fees(transactions);
  if (!split) return std::unexpected(split.error());

  std::vector<std::string> made;
  // Makes one signed payout, drawing again while its hash is in `made` or in the stored chain. A
  // signing failure returns at once and uses up no further draws. An empty `stored` is tested
  // before the call, since calling an empty std::function throws.
  auto payout =
      [&](const records::WalletAddress& to,
          const records::Amount& value) -> std::expected<records::Transaction, std::string> {
    for (int draw = 0; draw < kPayoutDraws; ++draw) {
      auto built =
          wallet::build_transaction(phrase, own_wallet, std::string{kCoinbaseSender}, to,
                                    decimal::rescale(value, kAmountScale), zero_amount(), date);
      if (!built) return built;
      const bool used =
          std::ranges::find(made, built->hash) != made.end() || (stored && stored(built->hash));
      if (!used) {
        made.push_back(built->hash);
        return built;
      }
    }
    return std::unexpected(std::string{errors::kPayoutSalt});
  };
  // The payouts share `made`, so each call sees the hashes of those before it. This matters when
  // two carry the same data: without fees the relay and producer shares are both zero, and they
  // match fully if both wallets are the same.
  auto reward = payout(own_wallet, block_reward(last_block));
  if (!reward) return std::unexpected(reward.error());
  auto relay_fee = payout(relay_wallet, split->relay_share);
  if (!relay_fee) return std::unexpected(relay_fee.error());
  auto validator_fee = payout(own_wallet, split->validator_share);
  if (!validator_fee) return std::unexpected(validator_fee.error());

  records::Coinbase coinbase;
  coinbase.data = records::CoinbaseData{.reward = std::move(*reward),
                                        .fees = split->fees,
                                        .relay_wallet = relay_wallet,
                                        .relay_fee = std::move(*relay_fee),
                                        .validator_fee = std::move(*validator_fee)};
  // The hash is taken over the finished data, so every field of `data` must be set before this
  // line.
  coinbase.hash = records::coinbase_hash(coinbase.data);
  coinbase.merkel = coinbase_merkel(transactions);
  coinbase.size = transactions.size();
  return coinbase;
}

}  // namespace chain
