// The two reads that take stored records straight from their bytes (the raw road, see
// raw_readers.hpp): block making's newest block and the load of pending transactions.
// Changes nothing. Safe to call from many threads at once.
// Blocking: the node awaits it through its offload (platform/runtime/offload.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "src/store/read_error.hpp"
#include "src/store/store_error.hpp"

namespace store {

// A find-one on "Blocks" sorted by {"header.number": Int32 -1}: the newest block, or
// std::nullopt when none is stored. Failures: kQuery (the find), kDeserialize (the document is
// no Block; the text is the reader's message, which no caller shows).
std::expected<std::optional<records::Block>, Error> newest_block_raw(const mongo::Database& db);

// Every document of "transactions" in the collection's order. A document that cannot be read is
// counted and skipped, never lost: the collection is left as it is, so the caller decides
// whether it may be emptied.
struct PendingTransactions {
  std::vector<records::Transaction> read;
  std::size_t unreadable = 0;
  std::optional<ReadError> first_refusal;
};
// Failures: kQuery (the find), kCursor (a later batch).
std::expected<PendingTransactions, Error> read_pending_transactions(const mongo::Database& db);

}  // namespace store
