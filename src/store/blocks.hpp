// The blocks of the chain database: storing one or many, asking which are stored, the newest
// block on each reading road (the decoded one, decoded.hpp, and the raw one, raw_readers.hpp),
// the latest-blocks pages and one pass over the whole chain. Blocks are stored in their document
// form (documents.hpp); the server adds `_id`. Every read is along the block indexes on
// `header.number` and `header.hash` (indexes.hpp) but the pass over the whole chain; a read of
// many blocks for a few of their fields asks the server for those alone (a projection).
//
// Failures carry texts their callers log or show (store_error.hpp, errors.hpp).
// Safe to call from many threads at once.
// Blocking: the node awaits them through its offload (platform/runtime/offload.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/block.hpp"
#include "src/store/read_error.hpp"
#include "src/store/store_error.hpp"

namespace store {

// Storing one block. When the address names a replica set the insert is acknowledged once a
// majority holds it, so that a stored block outlives the primary's failover.
// Failures: kConversion with the conversion's text (a coinbase size beyond Int64; nothing is
// sent), kDuplicate when the unique index on `header.hash` holds the block's hash already, kQuery
// for any other refusal; both with kInsertBlockFailed followed by the database client's message.
std::expected<void, Error> insert_block(const mongo::Database& db, const records::Block& block);

// Blocks go to the database this many at a time: one round trip for a batch, where a peer may
// hand over thousands of blocks.
inline constexpr std::size_t kBlocksPerBatch = 1'000;

// Inserts the blocks in their order, kBlocksPerBatch to an insert. On a block that has no
// document form, the blocks before it are stored and the answer is kConversion with the
// conversion's text; a refused insert is kQuery with the client's message alone.
std::expected<void, Error> insert_blocks(const mongo::Database& db,
                                         std::span<const records::Block* const> blocks);

// The header hashes of `blocks` that are stored: one query for each kBlocksPerBatch blocks, so
// the work follows the list's length, not its length times the chain's; the server returns each
// stored block's `header.hash` alone.
std::expected<std::set<std::string>, mongo::Error> stored_block_hashes(
    const mongo::Database& db, std::span<const records::Block> blocks);

// Whether a block whose `header.hash` is `hash` is stored, asked of the primary (a store is
// decided on it).
std::expected<bool, mongo::Error> holds_block(const mongo::Database& db, std::string_view hash);

// The newest stored block on the decoded road: the one with the greatest `header.number` (sort
// {"header.number": Int32 -1}, limit 1), read from the primary (what the next block builds on).
// The chain is never read whole. Of two blocks with the same number, the server picks one.
// Answers the block, std::nullopt when none is stored (no error), or one of
//   kQuery        "Failed to query blocks collection"    the find failed or no server answered
//   kCursor       "Failed to get document from cursor"   reading the result failed
//   kDeserialize  "Failed to deserialize block document" the newest document is no Block; no
//                                                         older block is tried
std::expected<std::optional<records::Block>, Error> newest_block(const mongo::Database& db);

// The same block on the raw road: a find-one sorted as newest_block, from the primary.
// Failures: kQuery "Failed to query blocks collection" (the find), kDeserialize (the document is
// no Block; the text is the reader's message, which no caller shows).
std::expected<std::optional<records::Block>, Error> newest_block_raw(const mongo::Database& db);

// The blocks read before a failure, and the failure that ended the list early.
struct BlockList {
  std::vector<records::Block> blocks;
  std::optional<Error> failure;
};

// The stored blocks newest first (sort {"header.number": Int32 -1}), after `skip` blocks and at
// most `limit` of them, read from the primary on the decoded road; the server sorts, skips and
// limits. The failures are newest_block's; a kDeserialize list ends at the unreadable block.
// For reading a stretch of the chain, as the latest-blocks pages and the suites do.
// REQUIRES: skip >= 0, limit > 0.
BlockList newest_blocks(const mongo::Database& db, std::int64_t skip, std::int64_t limit);

// One page of the newest blocks for the latest-blocks command: kPageSize blocks per page, page 1
// the newest, newest first (newest_blocks). Page 0 has no valid skip and gives an empty list; a
// page beyond the chain gives an empty list too.
inline constexpr std::int64_t kPageSize = 4;
BlockList latest_blocks_page(const mongo::Database& db, std::uint64_t page);

// What a pass over the chain met: the blocks handed over, and the documents that are no Block
// (counted and skipped, the first refusal kept).
struct ChainPass {
  std::size_t blocks = 0;
  std::size_t unreadable = 0;
  std::optional<ReadError> first_refusal;
};

// One pass over the whole stored chain on the raw road for what the ledger books of each block
// (booked_records.hpp), for what sums the chain up without holding it (the node's ledger when its
// kept form is missing or stale, and after a restore): the server returns those fields alone, and
// every block is handed to `visit` once, in the server's order, not by number (what is summed
// does not depend on it), as booked_block makes it: its payouts' and transactions' hash and data,
// every other field a default one. A document those fields do not read (a form the projection
// does not reach, such as a block kept as an array) is read again whole, by its `_id`, and handed
// over whole; one that is no Block either is counted and skipped.
// Failures, each with the database client's message, so that a pass that ends early says why:
//   kQuery   kQueryFailed + message       the find, or the read of one document whole
//   kCursor  kCursorReadFailed + message  a later batch
// Runs again from its start when called again: a caller that waits out an outage
// (src/node/loop/database_wait.hpp) starts its sum over.
std::expected<ChainPass, Error> for_each_stored_booking(
    const mongo::Database& db, const std::function<void(const records::Block&)>& visit);

}  // namespace store
