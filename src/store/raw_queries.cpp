/*
 * Turns documents fetched from the database into records without building a decoded document in
 * between. Both functions tell apart a failed fetch, an empty result and a document, whose bytes
 * go to a raw reader. A refused document fails the read of the single block, while the load of
 * transactions notes it and goes on.
 */
#include "src/store/raw_queries.hpp"

#include "src/store/collections.hpp"
#include "src/store/errors.hpp"
#include "src/store/raw_readers.hpp"

namespace store {

std::expected<std::optional<records::Block>, Error> newest_block_raw(const mongo::Database& db) {
  mongo::FindOptions options;
  options.sort = newest_first();
  options.from_primary = true;  // what the next block builds on
  auto document = db.collection(kBlocks).find_one(mongo::Document(), options);
  if (!document) {
    return std::unexpected(Error{ErrorKind::kQuery, std::string(kQueryBlocksFailed)});
  }
  if (!*document) {
    return std::nullopt;
  }
  // Raw elements borrow these bytes, so `document` has to stay alive until the reader returns.
  auto block = read_block_bytes((*document)->bytes());
  if (!block) {
    return std::unexpected(Error{ErrorKind::kDeserialize, std::move(block.error().message)});
  }
  return std::move(*block);
}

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
    if (!*document) {
      return pending;
    }
    auto transaction = read_transaction_bytes((*document)->bytes());
    if (!transaction) {
      ++pending.unreadable;
      // With refusals at documents 2 and 5, `unreadable` ends at 2 and this keeps the one of
      // document 2.
      if (!pending.first_refusal) {
        pending.first_refusal = std::move(transaction.error());
      }
      continue;
    }
    pending.read.push_back(std::move(*transaction));
  }
}

}  // namespace store
