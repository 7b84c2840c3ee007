// Storing one block in "Blocks" in its document form (documents.hpp); the server adds `_id`.
// When the address names a replica set the insert is acknowledged once a majority holds it, so
// that a stored block outlives the primary's failover.
// Failures: kConversion with the conversion's text (a coinbase size beyond Int64; nothing is
// sent), kDuplicate when the unique index on `header.hash` holds the block's hash already, kQuery
// for any other refusal; both with kInsertBlockFailed followed by the database client's message.
// Safe to call from many threads at once.
// Blocking: the node awaits it through its offload (platform/runtime/offload.hpp).
#pragma once

#include <expected>

#include "platform/mongo/client.hpp"
#include "src/records/block.hpp"
#include "src/store/store_error.hpp"

namespace store {

std::expected<void, Error> insert_block(const mongo::Database& db, const records::Block& block);

}  // namespace store
