// The coinbase of a new block: the reward payout to the producer, the fee sum, and its split
// between the relay (half, truncated) and the producer (the rest), as three signed payouts.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/records/block.hpp"

namespace chain {

// The sender of the three payouts of a coinbase.
inline constexpr std::string_view kCoinbaseSender = "Coinbase";
// The coinbase's `merkel` when the block has no transactions.
inline constexpr std::string_view kEmptyMerkel = "First";

namespace errors {
inline constexpr std::string_view kPayoutSalt =
    "No new hash for a coinbase payout-(generator/block/coinbase)";
}  // namespace errors

// The coinbase's `merkel`: the Merkle root of the transactions' hashes in block order, or
// kEmptyMerkel without transactions.
std::string coinbase_merkel(const std::vector<records::Transaction>& transactions);

// The split of a fee sum: the relay gets the sum truncated to 12 places times 0.50, truncated to
// 12 places; the producer gets the truncated sum minus that, so an odd last unit is the
// producer's. Fails only when the decimal type overflows.
struct FeeSplit {
  records::Amount fees;  // the exact sum, at the largest scale among the fees
  records::Amount relay_share;
  records::Amount validator_share;
};
std::expected<FeeSplit, std::string> split_fees(const std::vector<records::Transaction>& block);

// Whether the stored chain holds a transaction or payout with this hash (Ledger::holds); an
// empty function holds none.
using StoredHash = std::function<bool(std::string_view hash)>;

// How often a payout is made again with a fresh salt before block making gives up: two payouts
// with the same data (the same payee and value, a zero fee) differ only in their salt, of which
// there are 10,000,000, so a long chain meets a stored hash now and then, twice in a row hardly
// ever.
inline constexpr int kPayoutDraws = 16;

// The coinbase of a block holding `transactions` (in block order) after `last_block` (as for
// block_reward), paying the reward and the producer's share to `own_wallet` and the relay's
// share to `relay_wallet`, each payout from "Coinbase" with a zero fee and `date`, signed with
// `phrase`. The three payouts are made even without transactions (the shares are then zero).
// Each payout's hash is new, as block validation asks: one that `stored` holds or an earlier
// payout of the coinbase has is made again with a fresh salt (kPayoutDraws times at most).
// Fails when a payout cannot be signed (the key library's text), an amount overflows, or no
// fresh salt gives a new hash (kPayoutSalt).
std::expected<records::Coinbase, std::string> build_coinbase(
    const records::WalletAddress& own_wallet, const std::vector<records::Transaction>& transactions,
    const std::vector<records::Block>& last_block, std::string_view phrase, const std::string& date,
    const records::WalletAddress& relay_wallet, const StoredHash& stored = {});

}  // namespace chain
