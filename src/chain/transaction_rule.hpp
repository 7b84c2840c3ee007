#pragma once
// The one rule a transaction passes before the node takes it: into the mempool (gossip intake,
// the pending transactions reloaded at start), into a block it makes, and inside a received or
// synced block. In this order, the first failure ending the check:
//   1. its `hash` is the SHA-256 of the compact JSON of its `data`;
//   2. its `key` is the wallet its `from` names (the address text of the key);
//   3. its signature verifies under that key, over the compact JSON of `data` (the wallet's
//      first form) or over the `hash` text (the form the wallet and the node sign);
//   4. its `value` and `fee` are not negative (zero is an amount);
//   5. its hash is not in the stored chain (the ledger), nor earlier in the same block;
//   6. its sender's balance covers value plus fee (each at 12 places): the ledger's balance,
//      plus what the earlier transactions of the same block paid it, minus what they and, at
//      intake, its pending mempool transactions spend.
// Coinbase payouts are not transactions of this rule: the coinbase checks hold them (their
// sender "Coinbase" is no wallet, so a transfer that names it fails step 2).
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
inline constexpr std::string_view kStored = "Transaction is already in the chain: ";
inline constexpr std::string_view kTwice = "Transaction is twice in the block: ";
inline constexpr std::string_view kFunds = "Transaction spends more than its sender holds: ";
}  // namespace transaction_refusals

struct TransactionRefusal {
  enum class Kind { kHash, kKey, kSignature, kNegative, kStored, kTwice, kFunds };
  Kind kind;
  std::string hash;  // the transaction's stated hash
};

// The refusal's text (transaction_refusals) followed by the hash.
std::string refusal_text(const TransactionRefusal& refusal);

// What the transaction takes from its sender: value plus fee, each at 12 places; an error when
// the sum leaves the decimal range.
std::expected<records::Amount, decimal::Error> spend_of(const records::TrxData& data);

// Steps 1 to 4 alone: what needs no chain, for a first look where the ledger is not at hand.
std::expected<void, TransactionRefusal> check_transaction_form(
    const records::Transaction& transaction);

// Steps 1 to 6 for one transaction at intake, `pending` being what the sender's mempool
// transactions spend already.
std::expected<void, TransactionRefusal> check_transaction(const records::Transaction& transaction,
                                                          const Ledger& ledger,
                                                          const records::Amount& pending);

// Steps 1 to 6 for the transactions of one block, in block order; the first that fails.
std::expected<void, TransactionRefusal> check_block_transactions(
    std::span<const records::Transaction> transactions, const Ledger& ledger);

// The positions of the transactions that a block made of them, in their order, may hold: each
// one that passes given the ones kept before it. Block making keeps these and drops the others.
std::vector<std::size_t> passing_transactions(std::span<const records::Transaction> transactions,
                                              const Ledger& ledger);

}  // namespace chain
