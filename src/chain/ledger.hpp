#pragma once
// What the stored chain holds for the transaction rule (transaction_rule.hpp) and the coinbase
// checks, kept as blocks are stored so that no check reads the chain: each wallet's balance and
// the hashes of the stored transactions and coinbase payouts. A wallet's balance is the sum over
// the blocks applied: every coinbase payout and every transfer it received, minus the value and
// fee of every transfer it sent, each term at 12 places, in exact decimal arithmetic (the sum the
// relays' balance service gives). A payout only credits its payee: its sender ("Coinbase") is
// nobody's, and a payout that names a wallet as its sender takes nothing from that wallet.
//
// The node reads one from its kept form at the start of a run (kept_ledger.hpp), or builds one
// from the stored chain where that form is missing or stale and after a restore (one pass), then
// applies each block it stores; the development relay builds one from its chain. A ledger built
// by applying every stored block holds every stored hash, so a check asks the store nothing. One
// read from its kept form holds the balances alone: the hashes of the blocks before it stay in
// the store, and a check first notes those of the hashes it asks about that are stored
// (note_stored), so that `holds` answers for them.
//
// A stored hash is kept as the first 8 bytes of the SHA-256 digest of its text, in an
// open-addressing table (10 to 20 bytes a hash as the table fills and doubles, about 15 on
// average, where the text alone took 64 and a node-based table 40 to 48), so a million stored
// transactions and payouts cost about 15 MB. Two texts with one key are taken for one: a
// transaction or payout whose key meets a stored one's is refused as a replay, with a chance of
// 2^-64 for each stored hash, and only a transaction made to meet one (its own sender's) can be.
// Transactions and payouts share the one table: a payout's data names "Coinbase" as its sender,
// which no transaction's can, so their hashes never meet but by that chance.
//
// Not thread-safe: one writer, or readers only.

#include <boost/unordered/unordered_flat_set.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <unordered_map>

#include "src/records/block.hpp"

namespace chain {

// A wallet key is uniformly spread already: its first bytes are a table's hash.
struct WalletKeyHash {
  std::size_t operator()(const records::WalletAddress& wallet) const noexcept;
};

// A key of a stored hash (stored_hash_key) is the first bytes of a SHA-256 digest: spread
// already, a table mixes it no further.
struct StoredKeyHash {
  using is_avalanching = void;
  std::size_t operator()(std::uint64_t key) const noexcept { return key; }
};
// Keys of stored hashes, in an open-addressing table.
using StoredKeys = boost::unordered_flat_set<std::uint64_t, StoredKeyHash>;

class Ledger {
 public:
  // Books the block's coinbase payouts (credits only) and transactions, and keeps the hashes of
  // both. All or nothing: when a term would take a balance out of the decimal range, nothing is
  // booked or kept and the answer is kOverflow.
  std::expected<void, decimal::Error> apply(const records::Block& block);
  // Whether apply would book the block: no term leaves the decimal range.
  bool fits(const records::Block& block) const;
  // Zero (at 12 places) for a wallet the applied blocks never name.
  records::Amount balance(const records::WalletAddress& wallet) const;
  // Whether an applied block holds a transaction or a payout with this hash, or it was noted as
  // stored.
  bool holds(std::string_view hash) const;
  // Takes `hash` for one the stored chain holds (the store said so).
  void note_stored(std::string_view hash);
  // Whether `holds` answers for every hash of the stored chain: true for a ledger that applied
  // every stored block (none, on an empty chain), false once its balances were read from the
  // kept form (leave_hashes_in_store).
  bool holds_every_hash() const { return every_hash_; }
  // Takes this for a ledger read from the kept form: the stored hashes of the blocks before it
  // stay in the store, and `holds` answers only for those applied or noted since.
  void leave_hashes_in_store() { every_hash_ = false; }
  // Sets a wallet's balance as a kept form holds it (at 12 places).
  void set_balance(const records::WalletAddress& wallet, const records::Amount& balance);
  // Every wallet the applied blocks name, with its balance.
  const std::unordered_map<records::WalletAddress, records::Amount, WalletKeyHash>& balances()
      const {
    return balances_;
  }
  // The hashes kept in memory: every applied transaction's and payout's, and those noted.
  std::size_t stored_hashes() const { return hashes_.size(); }
  std::size_t wallets() const { return balances_.size(); }

 private:
  using Balances = std::unordered_map<records::WalletAddress, records::Amount, WalletKeyHash>;
  // The new balance of every wallet the block names, or kOverflow.
  std::expected<Balances, decimal::Error> booking(const records::Block& block) const;

  Balances balances_;
  StoredKeys hashes_;
  bool every_hash_ = true;
};

// The key a hash text is kept under.
std::uint64_t stored_hash_key(std::string_view hash);

}  // namespace chain
