// The pending transactions of the chain database ("transactions", those a node stored before it
// stopped): read back on the raw road (raw_readers.hpp), and emptied of those read, along the
// index on `hash`.
// Safe to call from many threads at once. Blocking: the node awaits them through its offload
// (platform/runtime/offload.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/transaction.hpp"
#include "src/store/read_error.hpp"
#include "src/store/store_error.hpp"

namespace store {

// Every pending transaction in the collection's order. A document that cannot be read is counted
// and skipped, never lost: the collection is left as it is, so the caller decides whether it may
// be emptied.
struct PendingTransactions {
  std::vector<records::Transaction> read;
  std::size_t unreadable = 0;
  std::optional<ReadError> first_refusal;
};
// Failures: kQuery "Failed to query transactions collection" (the find), kCursor "Failed to get
// document from cursor" (a later batch).
std::expected<PendingTransactions, Error> read_pending_transactions(const mongo::Database& db);

// Hashes go to one delete this many at a time: a dump may bring thousands of pending
// transactions, and each delete reads the index on `hash` once per hash.
inline constexpr std::size_t kTransactionsPerDelete = 1'000;

// Deletes every pending transaction whose `hash` is the hash of one of `transactions`, in deletes
// of kTransactionsPerDelete hashes; the first refused delete ends the work with the client's
// failure, the later ones untried.
std::expected<void, mongo::Error> delete_pending_transactions(
    const mongo::Database& db, std::span<const records::Transaction> transactions);

}  // namespace store
