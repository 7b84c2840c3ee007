// Storing one block in "Blocks" in its document form (documents.hpp); the server adds `_id`.
// Failures: kConversion with the conversion's text (a coinbase size beyond Int64; nothing is
// sent), kQuery with kInsertBlockFailed followed by the database client's message.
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
