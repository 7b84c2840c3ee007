#pragma once
// A wallet's balance as a relay's chain shows it: every payout of a coinbase to the wallet
// (reward, relay share, validator share) and every transaction value it received, minus the
// value and fee of every transaction it sent. Each term is taken at 12 places, as the node
// books amounts; exact decimal arithmetic throughout.

#include <expected>
#include <vector>

#include "platform/decimal/decimal.hpp"
#include "src/records/block.hpp"

namespace devnet {

inline constexpr std::uint32_t kAmountScale = 12;

// Fails only when a sum leaves the decimal range (kOverflow).
std::expected<decimal::Decimal, decimal::Error> wallet_balance(
    const std::vector<records::Block>& chain, const records::WalletAddress& wallet);

}  // namespace devnet
