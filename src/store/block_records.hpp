// Storing many blocks at once and asking which are stored, along the block index on
// `header.hash` (collections.hpp): what syncing with a peer needs besides insert_block
// (block_insert.hpp) and the newest-first reads.
// Safe to call from many threads at once. Blocking: the node awaits them through its offload
// (platform/runtime/offload.hpp).
#pragma once

#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "src/records/block.hpp"
#include "src/store/store_error.hpp"

namespace store {

// Blocks go to the database this many at a time: one round trip for a batch, where a peer may
// hand over thousands of blocks.
inline constexpr std::size_t kBlocksPerBatch = 1'000;

// Inserts the blocks in their order, kBlocksPerBatch to an insert. On a block that has no
// document form, the blocks before it are stored and the answer is kConversion with the
// conversion's text; a refused insert is kQuery with the client's message alone.
std::expected<void, Error> insert_blocks(const mongo::Database& db,
                                         std::span<const records::Block* const> blocks);

// The header hashes of `blocks` that "Blocks" holds: one query for each kBlocksPerBatch blocks,
// so the work follows the list's length, not its length times the chain's.
std::expected<std::set<std::string>, mongo::Error> stored_block_hashes(
    const mongo::Database& db, std::span<const records::Block> blocks);

// Whether "Blocks" holds a block whose `header.hash` is `hash`.
std::expected<bool, mongo::Error> holds_block(const mongo::Database& db, std::string_view hash);

}  // namespace store
