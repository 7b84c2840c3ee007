/*
 * Keeps wallet balances and the keys of stored hashes in memory and moves them forward one block
 * at a time. booking computes the new balances in a map of its own, without touching the ledger;
 * fits only asks whether that works, while apply writes the map back and adds the hashes. A block
 * that fails therefore leaves no trace. Hashes are both added and looked up through
 * stored_hash_key, so the two sides agree.
 */
#include "src/chain/ledger.hpp"

#include <cstring>

#include "platform/crypto/sha.hpp"
#include "src/chain/block_reward.hpp"
#include "src/records/value_forms_json.hpp"

namespace chain {

std::size_t WalletKeyHash::operator()(const records::WalletAddress& wallet) const noexcept {
  std::size_t value = 0;
  // Copying the bytes avoids an unaligned read; the key must hold at least sizeof(std::size_t)
  // bytes.
  std::memcpy(&value, wallet.key.data(), sizeof value);
  return value;
}

std::uint64_t stored_hash_key(std::string_view hash) {
  const crypto::Sha256Digest digest = crypto::sha256(hash);
  std::uint64_t key = 0;
  std::memcpy(&key, digest.data(), sizeof key);
  return key;
}

std::expected<Ledger::Balances, decimal::Error> Ledger::booking(const records::Block& block) const {
  Balances changed;
  // The most wallets a block can name: two for each transaction and one for each of the three
  // payouts, so 23 for ten transactions.
  changed.reserve(2 * block.body.transactions.size() + 3);
  auto term = [&](const records::WalletAddress& wallet, const records::Amount& amount,
                  bool credit) -> std::expected<void, decimal::Error> {
    auto [entry, fresh] = changed.try_emplace(wallet);
    // The first term for a wallet starts from its present balance, later ones from the running
    // total, so a wallet that both receives and sends in this block comes out right.
    if (fresh) entry->second = balance(wallet);
    // Each term is brought to scale before it is booked, not the sum afterwards: three terms of
    // 0.0000000000004 book nothing, though together they exceed 0.000000000001.
    const records::Amount scaled = decimal::rescale(amount, kAmountScale);
    auto next =
        credit ? decimal::add(entry->second, scaled) : decimal::subtract(entry->second, scaled);
    if (!next) return std::unexpected(next.error());
    entry->second = decimal::rescale(*next, kAmountScale);
    return {};
  };
  const records::CoinbaseData& payouts = block.body.coinbase.data;
  for (const records::Transaction* payout :
       {&payouts.reward, &payouts.relay_fee, &payouts.validator_fee}) {
    if (auto booked = term(payout->data.to, payout->data.value, true); !booked) {
      return std::unexpected(booked.error());
    }
  }
  for (const records::Transaction& transaction : block.body.transactions) {
    const records::TrxData& data = transaction.data;
    auto booked = term(data.to, data.value, true);
    // A sender that decodes to no wallet is not debited, but the receiver's credit stands.
    if (auto sender = records::decode_wallet_address(data.from); booked && sender) {
      booked = term(*sender, data.value, false);
      if (booked) booked = term(*sender, data.fee, false);
    }
    if (!booked) return std::unexpected(booked.error());
  }
  return changed;
}

bool Ledger::fits(const records::Block& block) const {
  return booking(block).has_value();
}

std::expected<void, decimal::Error> Ledger::apply(const records::Block& block) {
  auto changed = booking(block);
  if (!changed) return std::unexpected(changed.error());
  // These are full totals that already include the old balance, so they replace it; adding them
  // would count it twice.
  for (auto& [wallet, total] : *changed) balances_[wallet] = std::move(total);
  const records::CoinbaseData& payouts = block.body.coinbase.data;
  for (const records::Transaction* payout :
       {&payouts.reward, &payouts.relay_fee, &payouts.validator_fee}) {
    hashes_.insert(stored_hash_key(payout->hash));
  }
  for (const records::Transaction& transaction : block.body.transactions) {
    hashes_.insert(stored_hash_key(transaction.hash));
  }
  return {};
}

records::Amount Ledger::balance(const records::WalletAddress& wallet) const {
  // A lookup with find adds no entry, so asking about an unknown wallet does not change wallets().
  auto found = balances_.find(wallet);
  return found == balances_.end() ? decimal::rescale(records::Amount{}, kAmountScale)
                                  : found->second;
}

bool Ledger::holds(std::string_view hash) const {
  return hashes_.contains(stored_hash_key(hash));
}

void Ledger::note_stored(std::string_view hash) {
  hashes_.insert(stored_hash_key(hash));
}

void Ledger::set_balance(const records::WalletAddress& wallet, const records::Amount& balance) {
  balances_[wallet] = decimal::rescale(balance, kAmountScale);
}

}  // namespace chain
