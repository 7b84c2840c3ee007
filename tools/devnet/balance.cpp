/*
 * Replays a chain block by block into a map of running totals keyed by wallet, then answers
 * questions from those totals. Transfers debit a sender and credit a payee, while coinbase payouts
 * only credit. Updates to the totals pass through one helper that keeps the first arithmetic
 * error, after which the balance and supply queries return that error instead of a number. The
 * free functions each replay the whole chain into a fresh ledger, so blocks must be given in chain
 * order.
 */
#include "tools/devnet/balance.hpp"

#include "src/records/value_forms_json.hpp"

namespace devnet {

void Ledger::book(const records::Block& block) {
  for (const auto& transaction : block.body.transactions) {
    book_transfer(transaction.data, block.header.number, transaction.hash);
  }
  // A payout only credits its payee, whatever sender it names: the node's ledger books it so.
  const auto& coinbase = block.body.coinbase.data;
  // Only the reward counts as issued, since the two fee payouts hand on what senders were debited.
  // With reward 10 and a transfer of 5 with fee 1, wallets change by -6 + 5 + 10 + 1 = 10.
  apply(issued_, decimal::add(issued_, decimal::rescale(coinbase.reward.data.value, kAmountScale)));
  // One wallet may take several payouts; each is added to the total the previous one left.
  for (const auto* payout : {&coinbase.reward, &coinbase.relay_fee, &coinbase.validator_fee}) {
    decimal::Decimal& received = totals_[payout->data.to.key];
    apply(received, decimal::add(received, decimal::rescale(payout->data.value, kAmountScale)));
  }
}

std::expected<decimal::Decimal, decimal::Error> Ledger::balance(
    const records::WalletAddress& wallet) const {
  if (failure_) {
    return std::unexpected(*failure_);
  }
  const auto found = totals_.find(wallet.key);
  return decimal::rescale(found == totals_.end() ? decimal::Decimal{} : found->second,
                          kAmountScale);
}

std::expected<decimal::Decimal, decimal::Error> Ledger::issued() const {
  if (failure_) {
    return std::unexpected(*failure_);
  }
  return decimal::rescale(issued_, kAmountScale);
}

std::expected<decimal::Decimal, decimal::Error> Ledger::held() const {
  if (failure_) {
    return std::unexpected(*failure_);
  }
  // The sum is local, so an overflow here is returned without marking the ledger as failed.
  decimal::Decimal sum;
  for (const auto& [wallet, total] : totals_) {
    auto next = decimal::add(sum, total);
    if (!next) {
      return std::unexpected(next.error());
    }
    sum = *next;
  }
  return decimal::rescale(sum, kAmountScale);
}

// A sender text that is not an address is nobody's.
void Ledger::book_transfer(const records::TrxData& data, std::int64_t number,
                           const std::string& hash) {
  const decimal::Decimal value = decimal::rescale(data.value, kAmountScale);
  const decimal::Decimal fee = decimal::rescale(data.fee, kAmountScale);
  if (auto sender = records::decode_wallet_address(data.from)) {
    decimal::Decimal& held = totals_[sender->key];
    auto spent = decimal::add(value, fee);
    if (!spent) {
      failure_ = spent.error();
      return;
    }
    // The signs need their own tests: value -5 with fee 0 spends -5, which a holding of 0 covers.
    // A reported transfer is still booked, so a total can go below zero.
    if (value < decimal::Decimal{} || fee < decimal::Decimal{} || held < *spent) {
      unfunded_.push_back("block " + std::to_string(number) + ": transaction " + hash + " of " +
                          data.from + " spends " + decimal::to_string(*spent) + " holding " +
                          decimal::to_string(decimal::rescale(held, kAmountScale)));
    }
    apply(held, decimal::subtract(held, *spent));
  }
  // Looked up after the debit is stored, so a wallet paying itself loses just the fee.
  decimal::Decimal& received = totals_[data.to.key];
  apply(received, decimal::add(received, value));
}

void Ledger::apply(decimal::Decimal& total, std::expected<decimal::Decimal, decimal::Error> next) {
  if (failure_) {
    return;
  }
  if (!next) {
    failure_ = next.error();
    return;
  }
  total = *next;
}

std::expected<decimal::Decimal, decimal::Error> wallet_balance(
    const std::vector<records::Block>& chain, const records::WalletAddress& wallet) {
  Ledger ledger;
  for (const auto& block : chain) {
    ledger.book(block);
  }
  return ledger.balance(wallet);
}

std::vector<std::string> unfunded_spends(const std::vector<records::Block>& chain) {
  Ledger ledger;
  for (const auto& block : chain) {
    ledger.book(block);
  }
  return ledger.unfunded();
}

std::string supply_fault(const std::vector<records::Block>& chain) {
  Ledger ledger;
  for (const auto& block : chain) {
    ledger.book(block);
  }
  const auto issued = ledger.issued();
  const auto held = ledger.held();
  // Both need checking, because adding up the wallets can overflow even when every booking
  // succeeded.
  if (!issued || !held) {
    return "a sum over the chain left the decimal range";
  }
  if (*issued == *held) {
    return {};
  }
  return "the wallets hold " + decimal::to_string(*held) + " of the " +
         decimal::to_string(*issued) + " the rewards issued";
}

}  // namespace devnet
