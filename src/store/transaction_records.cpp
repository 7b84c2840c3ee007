/*
 * Deletes the given transactions from the pending collection by hash, batch after batch, until one
 * delete fails or none are left.
 */
#include "src/store/transaction_records.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "src/store/collections.hpp"

namespace store {

std::expected<void, mongo::Error> delete_pending_transactions(
    const mongo::Database& db, std::span<const records::Transaction> transactions) {
  const mongo::Collection pending = db.collection(kTransactions);
  for (std::size_t from = 0; from < transactions.size(); from += kTransactionsPerDelete) {
    std::vector<std::string_view> hashes;
    // The last batch may be short: 2,500 transactions go as 1,000, 1,000 and 500.
    for (std::size_t i = from; i < std::min(transactions.size(), from + kTransactionsPerDelete);
         ++i) {
      hashes.push_back(transactions[i].hash);
    }
    if (auto deleted = pending.delete_many(any_of("hash", hashes)); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
  }
  return {};
}

}  // namespace store
