#include "src/chain/ledger.hpp"

#include <cstring>

#include "platform/crypto/sha.hpp"
#include "src/chain/block_reward.hpp"
#include "src/records/value_forms_json.hpp"

namespace chain {

std::size_t WalletKeyHash::operator()(const records::WalletAddress& wallet) const noexcept {
  std::size_t value = 0;
  std::memcpy(&value, wallet.key.data(), sizeof value);
  return value;
}

std::uint64_t stored_hash_key(std::string_view hash) {
  const crypto::Sha256Digest digest = crypto::sha256(hash);
  std::uint64_t key = 0;
  std::memcpy(&key, digest.data(), sizeof key);
  return key;
}

void Ledger::add(const records::WalletAddress& wallet, const records::Amount& amount, bool credit) {
  records::Amount& total = balances_[wallet];
  const records::Amount term = decimal::rescale(amount, kAmountScale);
  auto next = credit ? decimal::add(total, term) : decimal::subtract(total, term);
  if (next) total = decimal::rescale(*next, kAmountScale);
}

void Ledger::book(const records::TrxData& data) {
  add(data.to, data.value, true);
  if (auto sender = records::decode_wallet_address(data.from)) {
    add(*sender, data.value, false);
    add(*sender, data.fee, false);
  }
}

void Ledger::apply(const records::Block& block) {
  const records::CoinbaseData& payouts = block.body.coinbase.data;
  for (const records::Transaction* payout :
       {&payouts.reward, &payouts.relay_fee, &payouts.validator_fee}) {
    book(payout->data);
  }
  for (const records::Transaction& transaction : block.body.transactions) {
    book(transaction.data);
    hashes_.insert(stored_hash_key(transaction.hash));
  }
}

records::Amount Ledger::balance(const records::WalletAddress& wallet) const {
  auto found = balances_.find(wallet);
  return found == balances_.end() ? decimal::rescale(records::Amount{}, kAmountScale)
                                  : found->second;
}

bool Ledger::holds(std::string_view hash) const {
  return hashes_.contains(stored_hash_key(hash));
}

}  // namespace chain
