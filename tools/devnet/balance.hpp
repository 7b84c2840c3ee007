#pragma once
// Wallets' balances as a relay's chain shows them: every payout of a coinbase to the wallet
// (reward, relay share, validator share) and every transaction value it received, minus the
// value and fee of every transaction it sent (a payout takes nothing from the sender it names).
// Each term is taken at 12 places, as the node books amounts; exact decimal arithmetic throughout.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/decimal/decimal.hpp"
#include "src/records/block.hpp"

namespace devnet {

inline constexpr std::uint32_t kAmountScale = 12;

// Every wallet's balance over the blocks booked so far, in chain order. Within a block its
// transfers come first, in order, each seeing the ones before it, and then its coinbase's
// payouts: coins a block pays out are spent from the next block on.
class Ledger {
 public:
  void book(const records::Block& block);

  // What the booked blocks leave `wallet` (zero for a wallet they never name); fails only when a
  // sum left the decimal range (kOverflow), which ends the booking.
  std::expected<decimal::Decimal, decimal::Error> balance(
      const records::WalletAddress& wallet) const;

  // One text for each booked transfer that spent what its sender did not hold at that point,
  // or a negative value or fee: the block's number, the transaction's hash, the sender, what it
  // spent and what it held.
  const std::vector<std::string>& unfunded() const { return unfunded_; }

  // What the booked blocks' reward payouts issued, and what every wallet holds together: the two
  // are equal when no block made or lost a coin beside its reward. Fail as balance() does.
  std::expected<decimal::Decimal, decimal::Error> issued() const;
  std::expected<decimal::Decimal, decimal::Error> held() const;

 private:
  void book_transfer(const records::TrxData& data, std::int64_t number, const std::string& hash);
  void apply(decimal::Decimal& total, std::expected<decimal::Decimal, decimal::Error> next);

  std::map<std::array<std::uint8_t, 32>, decimal::Decimal> totals_;
  std::vector<std::string> unfunded_;
  decimal::Decimal issued_;
  std::optional<decimal::Error> failure_;
};

// The balance of `wallet` over `chain`; fails only when a sum leaves the decimal range.
std::expected<decimal::Decimal, decimal::Error> wallet_balance(
    const std::vector<records::Block>& chain, const records::WalletAddress& wallet);

// The transfers of `chain` that spent what their senders did not hold (Ledger::unfunded).
std::vector<std::string> unfunded_spends(const std::vector<records::Block>& chain);

// A text when what every wallet holds over `chain` is not what its rewards issued (or a sum left
// the decimal range); empty when the two agree.
std::string supply_fault(const std::vector<records::Block>& chain);

}  // namespace devnet
