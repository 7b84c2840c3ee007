/*
 * Picks a wallet to pay each transfer from two ledgers kept one block apart, less what was sent
 * but not yet seen in a block. follow() moves the ledgers on and turns pending hashes into spent
 * keys; spend() goes through cost_of(), payer() and spendable(), then books the cost under the new
 * hash. pending_ and pending_spent_ describe the same spends and must change together. held_ and
 * pending_spent_ share their index, and no wallet is ever removed, so the index in a Pending stays
 * valid.
 */
#include "tools/devnet/funded_wallets.hpp"

#include <algorithm>

#include "src/chain/ledger.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace devnet {

bool FundedWallets::hold(const std::string& phrase) {
  auto key = wallet::public_key_from_phrase(phrase);
  if (!key) {
    return false;
  }
  const records::WalletAddress wallet{*key};
  // Compared by wallet and not by phrase, so two texts that yield the same key are held once.
  const bool held =
      std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.wallet == wallet; });
  if (!held) {
    held_.push_back(Held{phrase, wallet, records::wallet_address_text(wallet)});
    pending_spent_.emplace_back();
  }
  return true;
}

void FundedWallets::follow(const std::vector<records::Block>& blocks) {
  for (const records::Block& block : blocks) {
    // With newest_number_ at 5 only a block 6 is taken next; a repeated 5 or an early 7 is passed
    // over without an error.
    if (block.header.number != newest_number_ + 1) {
      continue;
    }
    // The former newest block reaches settled_ only now, which keeps that ledger one block behind:
    // after blocks 1 to 3 it holds 1 and 2.
    if (newest_) {
      settled_.book(*newest_);
    }
    followed_.book(block);
    for (const auto& transaction : block.body.transactions) {
      if (forget_pending(transaction.hash)) {
        spent_.insert(chain::stored_hash_key(transaction.hash));
      }
    }
    newest_ = block;
    newest_number_ = block.header.number;
  }
}

decimal::Decimal FundedWallets::spendable(std::size_t index, bool settled) const {
  const Held& held = held_[index];
  auto balance = (settled ? settled_ : followed_).balance(held.wallet);
  if (!balance) {
    return decimal::Decimal{};
  }
  decimal::Decimal left = *balance;
  auto take = [&left](const decimal::Decimal& amount) {
    left = decimal::subtract(left, amount).value_or(decimal::Decimal{});
  };
  take(pending_spent_[index]);
  // The newest block's spends are in the settled ledger's future.
  if (settled && newest_) {
    // follow() has already dropped these sends from pending_spent_, so without this loop their
    // coins would count as unspent. A settled balance of 10 and a newest-block send of 3 with fee
    // 1 leave 6.
    for (const auto& transaction : newest_->body.transactions) {
      if (transaction.data.from == held.address) {
        take(decimal::rescale(transaction.data.value, kAmountScale));
        take(decimal::rescale(transaction.data.fee, kAmountScale));
      }
    }
  }
  return left;
}

std::expected<decimal::Decimal, std::string> FundedWallets::cost_of(const records::Amount& value,
                                                                    const records::Amount& fee) {
  auto cost =
      decimal::add(decimal::rescale(value, kAmountScale), decimal::rescale(fee, kAmountScale));
  if (!cost) {
    return std::unexpected(std::string("value plus fee leaves the decimal range"));
  }
  return *cost;
}

std::optional<std::size_t> FundedWallets::payer(const decimal::Decimal& cost) const {
  for (const bool settled : {true, false}) {
    std::optional<std::size_t> richest;
    // Starting at the cost makes one comparison do two jobs: it bars wallets that hold too little
    // and finds the richest. For cost 5 and wallets with 4, 7 and 9, index 1 is chosen, then 2.
    // Between equals the later index wins.
    decimal::Decimal most = cost;
    for (std::size_t index = 0; index < held_.size(); ++index) {
      if (const decimal::Decimal left = spendable(index, settled); left >= most) {
        most = left;
        richest = index;
      }
    }
    if (richest) {
      return richest;
    }
  }
  return std::nullopt;
}

bool FundedWallets::can_pay(const records::Amount& value, const records::Amount& fee) const {
  auto cost = cost_of(value, fee);
  return cost && payer(*cost).has_value();
}

std::expected<records::Transaction, std::string> FundedWallets::spend(
    const std::optional<records::WalletAddress>& to, const records::Amount& value,
    const records::Amount& fee) {
  auto cost = cost_of(value, fee);
  if (!cost) {
    return std::unexpected(cost.error());
  }
  const auto index = payer(*cost);
  if (!index) {
    return std::unexpected("no wallet holds " + decimal::to_string(*cost));
  }
  const Held& from = held_[*index];
  const auto known = [this](std::string_view hash) {
    return pending_.contains(std::string(hash)) || spent_.contains(chain::stored_hash_key(hash));
  };
  auto built = wallet::build_transaction(
      from.phrase, from.wallet, from.address, to.value_or(from.wallet), value, fee, "",
      wallet::Signed::kData, {.known = known, .salts = salts_, .taken = {}});
  if (built) {
    // Should this hash be pending already, its earlier cost leaves the wallet's sum first;
    // overwriting the entry alone would leave that cost in the sum for good.
    forget_pending(built->hash);
    pending_[built->hash] = Pending{*index, *cost};
    pending_spent_[*index] =
        decimal::add(pending_spent_[*index], *cost).value_or(pending_spent_[*index]);
  }
  return built;
}

void FundedWallets::withdraw(const records::Transaction& transaction) {
  forget_pending(transaction.hash);
}

bool FundedWallets::forget_pending(const std::string& hash) {
  auto found = pending_.find(hash);
  if (found == pending_.end()) {
    return false;
  }
  decimal::Decimal& spent = pending_spent_[found->second.held];
  spent = decimal::subtract(spent, found->second.spent).value_or(decimal::Decimal{});
  pending_.erase(found);
  return true;
}

}  // namespace devnet
