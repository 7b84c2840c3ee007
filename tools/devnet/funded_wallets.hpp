#pragma once
// Wallets whose seed phrases the caller holds, spending only what a chain paid them, as the
// chain's rule allows a sender: a wallet may spend what the blocks followed so far leave it, less
// what it sent that no followed block holds yet (its pending spends). What the devnet's traffic,
// the network scenarios and the benchmarks send comes from here, so every sender is funded.
//
// Coins that the newest followed block paid are spent only when no wallet can pay from older
// ones: a node has the block before the newest (it could not take the newest without it), while
// the newest may still be on its way to some, and a node that hears of a transfer before the
// block that funds it refuses the transfer.
//
// A spend never takes the hash of a transaction it made before, pending or followed into a block:
// the same value between the same wallets again and again meets an earlier salt now and then,
// and the network refuses a known hash as a replay, so the salt is drawn again
// (wallet::Freshness). What it keeps for that grows with what it sent: a key of 8 bytes, about
// 40 with the table's share, a transaction.
//
// Threading: none of its own; one caller at a time.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "src/records/block.hpp"
#include "tools/devnet/balance.hpp"

namespace devnet {

class FundedWallets {
 public:
  // Salts from `salts` (none: wallet::draw_salt; a suite fixes them).
  explicit FundedWallets(std::function<std::int32_t()> salts = {}) : salts_(std::move(salts)) {}

  // Holds the wallet of `phrase` from now on; a wallet held already stays as it is. False for a
  // text that is no seed phrase.
  bool hold(const std::string& phrase);

  // Books the blocks of the chain that follow the newest followed one, in order; any other
  // block is skipped. A pending spend that a booked block holds is pending no more.
  void follow(const std::vector<records::Block>& blocks);
  // The number of the newest block followed; 0 before the first.
  std::int64_t newest_followed() const { return newest_number_; }

  // Whether a held wallet could pay `value` with `fee` now.
  bool can_pay(const records::Amount& value, const records::Amount& fee) const;
  // A transfer of `value` with `fee` to `to` (none: back to its own sender), signed by the held
  // wallet with the most to spend, and pending from now on. Fails with "no wallet holds <value
  // plus fee>" when none can pay it.
  std::expected<records::Transaction, std::string> spend(
      const std::optional<records::WalletAddress>& to, const records::Amount& value,
      const records::Amount& fee);
  // A transfer spend() made that was not sent after all: pending no more.
  void withdraw(const records::Transaction& transaction);

 private:
  struct Held {
    std::string phrase;
    records::WalletAddress wallet;
    std::string address;
  };
  struct Pending {
    std::size_t held;  // index into held_
    decimal::Decimal spent;
  };
  static std::expected<decimal::Decimal, std::string> cost_of(const records::Amount& value,
                                                              const records::Amount& fee);
  // The held wallet with the most to spend that can pay `cost`: from settled coins if any can.
  std::optional<std::size_t> payer(const decimal::Decimal& cost) const;
  // What held wallet `index` may spend: from the blocks before the newest (`settled`), or from
  // every followed block.
  decimal::Decimal spendable(std::size_t index, bool settled) const;
  // Drops the pending spend of `hash` from pending_ and its wallet's sum; false when none is.
  bool forget_pending(const std::string& hash);

  std::vector<Held> held_;
  Ledger settled_;  // every followed block but the newest
  Ledger followed_;
  std::optional<records::Block> newest_;
  std::int64_t newest_number_ = 0;
  std::function<std::int32_t()> salts_;
  std::map<std::string, Pending> pending_;  // by transaction hash
  // For each held wallet (held_'s order), what its pending spends take together: a spend looks
  // at every wallet, and summing pending_ for each made it cost the square of what is pending.
  std::vector<decimal::Decimal> pending_spent_;
  std::unordered_set<std::uint64_t> spent_;  // chain::stored_hash_key of every spend followed
};

}  // namespace devnet
