#include "src/store/transaction_records.hpp"

#include "src/store/collections.hpp"

namespace store {

std::expected<void, mongo::Error> delete_pending_transactions(
    const mongo::Database& db, std::span<const records::Transaction> transactions) {
  const mongo::Collection pending = db.collection(kTransactions);
  for (const records::Transaction& transaction : transactions) {
    mongo::Document by_hash;
    by_hash.append_utf8("hash", transaction.hash);
    if (auto deleted = pending.delete_many(by_hash); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
  }
  return {};
}

}  // namespace store
