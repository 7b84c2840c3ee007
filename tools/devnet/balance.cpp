#include "tools/devnet/balance.hpp"

#include "src/records/value_forms_json.hpp"

namespace devnet {

namespace {

class Ledger {
 public:
  explicit Ledger(const records::WalletAddress& wallet) : wallet_(wallet) {}

  // A payout or transfer: credited when it goes to the wallet, debited (with its fee) when the
  // wallet sent it. A sender text that is not an address ("Coinbase") is nobody's.
  void book(const records::TrxData& data) {
    if (data.to == wallet_) {
      credit(data.value);
    }
    if (auto sender = records::decode_wallet_address(data.from); sender && *sender == wallet_) {
      debit(data.value);
      debit(data.fee);
    }
  }

  std::expected<decimal::Decimal, decimal::Error> total() const {
    if (failure_) {
      return std::unexpected(*failure_);
    }
    return decimal::rescale(total_, kAmountScale);
  }

 private:
  void credit(const decimal::Decimal& amount) {
    apply(decimal::add(total_, decimal::rescale(amount, kAmountScale)));
  }
  void debit(const decimal::Decimal& amount) {
    apply(decimal::subtract(total_, decimal::rescale(amount, kAmountScale)));
  }
  void apply(std::expected<decimal::Decimal, decimal::Error> next) {
    if (failure_) {
      return;
    }
    if (!next) {
      failure_ = next.error();
      return;
    }
    total_ = *next;
  }

  records::WalletAddress wallet_;
  decimal::Decimal total_;
  std::optional<decimal::Error> failure_;
};

}  // namespace

std::expected<decimal::Decimal, decimal::Error> wallet_balance(
    const std::vector<records::Block>& chain, const records::WalletAddress& wallet) {
  Ledger ledger(wallet);
  for (const auto& block : chain) {
    const auto& coinbase = block.body.coinbase.data;
    for (const auto* payout : {&coinbase.reward, &coinbase.relay_fee, &coinbase.validator_fee}) {
      ledger.book(payout->data);
    }
    for (const auto& transaction : block.body.transactions) {
      ledger.book(transaction.data);
    }
  }
  return ledger.total();
}

}  // namespace devnet
