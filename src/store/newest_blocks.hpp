// The blocks of "Blocks" newest first (sort {"header.number": Int32 -1}), after `skip` documents
// and at most `limit` of them, each read on the decoded road: the query behind get_last_block
// and the latest-blocks pages. The server sorts, skips and limits.
//
// The blocks read before a failure are kept; the failure says why the list ended early:
//   kQuery        "Failed to query blocks collection"
//   kCursor       "Failed to get document from cursor"
//   kDeserialize  "Failed to deserialize block document" (the list ends at the unreadable block)
// Changes nothing. Safe to call from many threads at once.
// Blocking: the node awaits it through its offload (platform/runtime/offload.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "src/store/store_error.hpp"

namespace store {

struct BlockList {
  std::vector<records::Block> blocks;
  std::optional<Error> failure;
};

// REQUIRES: skip >= 0, limit > 0.
BlockList newest_blocks(const mongo::Database& db, std::int64_t skip, std::int64_t limit);

}  // namespace store
