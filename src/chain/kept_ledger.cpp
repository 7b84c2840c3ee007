/*
 * Reads the kept ledger at a start and works out what to write to it for each stored block.
 * Reading compares the heads before it loads any balance, so a missing or stale form is answered
 * early, with a reason instead of an error. For writing, kept_change must run after the ledger has
 * applied the block; called sooner, it would pair the new head with the old balances.
 */
#include "src/chain/kept_ledger.hpp"

#include <unordered_set>

#include "src/records/value_forms_json.hpp"

namespace chain {
namespace {

std::string head_text(const store::KeptHead& head) {
  return "block " + std::to_string(head.number) + " (" + head.hash + ")";
}

}  // namespace

std::optional<store::KeptHead> head_of(std::span<const records::Block> newest) {
  if (newest.empty()) return std::nullopt;
  return store::KeptHead{newest.front().header.hash, newest.front().header.number};
}

std::expected<KeptRead, store::Error> read_kept_ledger(const mongo::Database& db,
                                                       const std::optional<store::KeptHead>& head) {
  // Only a form that cannot be decoded becomes a KeptRead without a ledger; every other kind of
  // store error is passed on as a failure.
  const auto unreadable = [](store::Error error) -> std::expected<KeptRead, store::Error> {
    if (error.kind != store::ErrorKind::kDeserialize) return std::unexpected(std::move(error));
    return KeptRead{std::nullopt, std::move(error.text)};
  };
  auto kept = store::kept_ledger_head(db);
  if (!kept) return unreadable(std::move(kept.error()));
  // Both sides are optional, so no kept head and no stored block count as equal and the read goes
  // on.
  if (*kept != head) {
    if (!*kept) return KeptRead{std::nullopt, "it is missing"};
    return KeptRead{std::nullopt, "it covers " + head_text(**kept) +
                                      ", the newest stored block is " +
                                      (head ? head_text(*head) : std::string("none"))};
  }
  auto balances = store::kept_balances(db);
  if (!balances) return unreadable(std::move(balances.error()));
  Ledger ledger;
  // Without a head the chain is empty and no hash is left behind in the store, so the ledger may
  // go on answering for all of them.
  if (head) ledger.leave_hashes_in_store();
  for (const store::KeptBalance& kept_balance : *balances) {
    ledger.set_balance(kept_balance.wallet, kept_balance.balance);
  }
  return KeptRead{std::move(ledger), {}};
}

// The views point into `block`, so they are valid only while it lives and its hashes stay
// unchanged.
std::vector<std::string_view> booked_hashes(const records::Block& block) {
  const records::CoinbaseData& payouts = block.body.coinbase.data;
  std::vector<std::string_view> hashes{payouts.reward.hash, payouts.relay_fee.hash,
                                       payouts.validator_fee.hash};
  for (const records::Transaction& transaction : block.body.transactions) {
    hashes.push_back(transaction.hash);
  }
  return hashes;
}

store::KeptBlock kept_change(const Ledger& ledger, const records::Block& block) {
  const std::vector<std::string_view> hashes = booked_hashes(block);
  store::KeptBlock change{*head_of(std::span(&block, 1)), {}, {hashes.begin(), hashes.end()}};
  // A set, so a wallet named several times in the block gets one balance entry.
  std::unordered_set<records::WalletAddress, WalletKeyHash> named;
  const auto name = [&](const records::TrxData& data) {
    named.insert(data.to);
    // A sender text that decodes to no wallet has no balance to write and is passed over.
    if (auto sender = records::decode_wallet_address(data.from)) named.insert(*sender);
  };
  const records::CoinbaseData& payouts = block.body.coinbase.data;
  for (const records::Transaction* payout :
       {&payouts.reward, &payouts.relay_fee, &payouts.validator_fee}) {
    name(payout->data);
  }
  for (const records::Transaction& transaction : block.body.transactions) name(transaction.data);
  for (const records::WalletAddress& wallet : named) {
    change.balances.push_back(store::KeptBalance{wallet, ledger.balance(wallet)});
  }
  return change;
}

}  // namespace chain
