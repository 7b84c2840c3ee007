/*
 * Keeps a list of spends and a ready total for each sender, so a lookup never has to sum. Pruning
 * compares a list with the mempool and rebuilds the total from what is left, while entries_
 * follows the length of all lists together and decides when add() goes over every sender.
 */
#include "src/node/mempool/pending_spends.hpp"

#include <algorithm>

#include "src/chain/transaction_rule.hpp"

namespace node {
namespace {

constexpr std::uint32_t kSpendScale = 12;

}  // namespace

records::Amount PendingSpends::zero() {
  return decimal::rescale(records::Amount{}, kSpendScale);
}

records::Amount PendingSpends::of(const records::WalletAddress& sender) const {
  auto found = spends_.find(sender);
  return found == spends_.end() ? zero() : found->second.total;
}

PendingSpends::Senders::iterator PendingSpends::prune(
    Senders::iterator found, const runtime::ConcurrentMap<records::Transaction>& mempool) {
  Sender& pending = found->second;
  entries_ -= std::erase_if(pending.spends,
                            [&](const Spend& spend) { return !mempool.contains(spend.hash); });
  // Erasing ends the life of `pending`, so the next position is returned straight away.
  if (pending.spends.empty()) return spends_.erase(found);
  pending.total = zero();
  for (const Spend& spend : pending.spends) {
    if (auto sum = decimal::add(pending.total, spend.amount)) pending.total = *sum;
  }
  return std::next(found);
}

void PendingSpends::prune(const records::WalletAddress& sender,
                          const runtime::ConcurrentMap<records::Transaction>& mempool) {
  if (auto found = spends_.find(sender); found != spends_.end()) prune(found, mempool);
}

void PendingSpends::add(const records::Transaction& transaction,
                        const runtime::ConcurrentMap<records::Transaction>& mempool) {
  auto amount = chain::spend_of(transaction.data);
  if (!amount) return;
  Sender& pending = spends_[transaction.sign.key];
  // A sender just created by operator[] has a default amount; this gives it the 12 places that
  // of() reports.
  if (pending.spends.empty()) pending.total = zero();
  if (auto sum = decimal::add(pending.total, *amount)) pending.total = *sum;
  pending.spends.push_back(Spend{transaction.hash, *amount});
  ++entries_;
  // With 3 transactions in the mempool the bound is 2 * 3 + 1024 = 1030, so the 1031st entry
  // starts a sweep.
  if (entries_ <= 2 * mempool.size() + kSweepSlack) return;
  for (auto sender = spends_.begin(); sender != spends_.end();) sender = prune(sender, mempool);
}

}  // namespace node
