/*
 * Reads the pending transactions back one document at a time, and deletes by hash those a caller
 * hands over. Reading leaves the collection untouched, so emptying it takes a second call with the
 * transactions that were read. A failing cursor discards what was gathered so far, whereas a
 * failing delete leaves the earlier batches deleted.
 */
#include "src/store/transactions.hpp"

#include <algorithm>
#include <string_view>

#include "src/store/collections.hpp"
#include "src/store/errors.hpp"
#include "src/store/raw_readers.hpp"

namespace store {

std::expected<PendingTransactions, Error> read_pending_transactions(const mongo::Database& db) {
  auto cursor = db.collection(kTransactions).find(mongo::Document());
  if (!cursor) {
    return std::unexpected(Error{ErrorKind::kQuery, std::string(kQueryTransactionsFailed)});
  }
  PendingTransactions pending;
  while (true) {
    auto document = cursor->next();
    if (!document) {
      return std::unexpected(Error{ErrorKind::kCursor, std::string(kCursorFailed)});
    }
    // The end of the cursor is a success, even if nothing was read.
    if (!*document) {
      return pending;
    }
    auto transaction = read_transaction_bytes((*document)->bytes());
    if (!transaction) {
      ++pending.unreadable;
      // Later refusals only raise the count.
      if (!pending.first_refusal) {
        pending.first_refusal = std::move(transaction.error());
      }
      continue;
    }
    pending.read.push_back(std::move(*transaction));
  }
}

std::expected<void, mongo::Error> delete_pending_transactions(
    const mongo::Database& db, std::span<const records::Transaction> transactions) {
  const mongo::Collection pending = db.collection(kTransactions);
  for (std::size_t from = 0; from < transactions.size(); from += kTransactionsPerDelete) {
    // The views borrow the hashes from `transactions`, so no text is copied into this list.
    std::vector<std::string_view> hashes;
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
