#pragma once
// The one rule a transaction passes before the node takes it: into the mempool (gossip intake,
// the pending transactions reloaded at start), into a block it makes, and inside a received or
// synced block. In this order, the first failure ending the check:
//   1. its `hash` is the SHA-256 of the compact JSON of its `data`;
//   2. its `key` is the wallet its `from` names (the address text of the key);
//   3. its signature verifies under that key, over the compact JSON of `data` (the wallet's
//      first form) or over the `hash` text (the form the wallet and the node sign);
//   4. its `value` and `fee` are not negative (zero is an amount);
//   5. its `value` and `fee` carry no digit beyond the 12th place: amounts are booked at 12
//      places, so such dust would pay the coinbase's exact fee sum what no sender was charged;
//   6. its hash is not in the stored chain (the ledger), nor earlier in the same block;
//   7. its sender's balance covers value plus fee (each at 12 places): the ledger's balance,
//      plus what the earlier transactions of the same block paid it, minus what they and, at
//      intake, its pending mempool transactions spend;
//   8. its recipient's balance, with the value, stays in the decimal range.
// Coinbase payouts are not transactions of this rule: the coinbase checks hold them (their
// sender "Coinbase" is no wallet, so a transfer that names it fails step 2).
//
// At intake the transaction's `date`, which neither its hash nor its signature covers, must
// also be a date text (is_transaction_date), so that a block of transactions fits in one gossip
// message.
//
// Plain functions over a read-only ledger; no effect.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/chain/ledger.hpp"
#include "src/records/transaction.hpp"

namespace chain {

// The refusals at intake, each followed by the transaction's stated hash in what is logged.
namespace transaction_refusals {
inline constexpr std::string_view kHash = "Transaction hash is wrong: ";
inline constexpr std::string_view kKey = "Transaction is not signed by its sender's wallet: ";
inline constexpr std::string_view kSignature = "Transaction signature is wrong: ";
inline constexpr std::string_view kNegative = "Transaction amount is negative: ";
inline constexpr std::string_view kDust = "Transaction amount has more than 12 decimal places: ";
inline constexpr std::string_view kStored = "Transaction is already in the chain: ";
inline constexpr std::string_view kTwice = "Transaction is twice in the block: ";
inline constexpr std::string_view kFunds = "Transaction spends more than its sender holds: ";
inline constexpr std::string_view kRange = "Transaction amount is out of range: ";
inline constexpr std::string_view kDate = "Transaction date is not a date: ";
}  // namespace transaction_refusals

struct TransactionRefusal {
  enum class Kind { kHash, kKey, kSignature, kNegative, kDust, kStored, kTwice, kFunds, kRange };
  Kind kind;
  std::string hash;  // the transaction's stated hash
};

// The refusal's text (transaction_refusals) followed by the hash.
std::string refusal_text(const TransactionRefusal& refusal);

// What the transaction takes from its sender: value plus fee, each at 12 places; an error when
// the sum leaves the decimal range.
std::expected<records::Amount, decimal::Error> spend_of(const records::TrxData& data);

// Whether `signature` of a transaction whose data's compact JSON is `data_text` verifies under
// `key`, over that text or over the transaction's `hash` text (step 3, for a payout too).
bool signed_by(const records::Transaction& transaction, std::string_view data_text,
               const records::WalletAddress& key);

// Whether `date` is a transaction's date as the wallet and the node write one: empty (the
// wallet's) or "YYYY-MM-DDTHH:MM:SS+00:00" (the node's, block_date.hpp), nothing longer.
bool is_transaction_date(std::string_view date);

// Steps 1 to 5 alone: what needs no chain, for a first look where the ledger is not at hand.
std::expected<void, TransactionRefusal> check_transaction_form(
    const records::Transaction& transaction);

// Steps 1 to 8 for one transaction at intake, `pending` being what the sender's mempool
// transactions spend already.
std::expected<void, TransactionRefusal> check_transaction(const records::Transaction& transaction,
                                                          const Ledger& ledger,
                                                          const records::Amount& pending);

// Steps 1 to 8 for the transactions of one block, in block order; the first that fails.
std::expected<void, TransactionRefusal> check_block_transactions(
    std::span<const records::Transaction> transactions, const Ledger& ledger);

// The positions of the transactions that a block made of them, in their order, may hold: each
// one that passes given the ones kept before it. Block making keeps these and drops the others.
std::vector<std::size_t> passing_transactions(std::span<const records::Transaction> transactions,
                                              const Ledger& ledger);

}  // namespace chain
