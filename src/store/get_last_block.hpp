// The newest stored block: the one document of "Blocks" with the greatest `header.number`
// (sort {"header.number": Int32 -1}, limit 1), read on the decoded road. The chain is never
// read whole. Of two blocks with the same number, the server picks one.
//
// Answers the block, std::nullopt when "Blocks" is empty or missing (not an error), or one of
//   kQuery        "Failed to query blocks collection"    the find failed or no server answered
//   kCursor       "Failed to get document from cursor"   reading the result failed
//   kDeserialize  "Failed to deserialize block document" the newest document is no Block; no
//                                                         older block is tried
// Changes nothing. Safe to call from many threads at once.
// Blocking: the node awaits it through its offload (platform/runtime/offload.hpp).
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "src/store/store_error.hpp"

namespace store {

std::expected<std::optional<records::Block>, Error> get_last_block(const mongo::Database& db);

// `newest` (the node's one-element list of its newest block) becomes the block get_last_block
// answers, or empty when none is stored; on its failure `newest` stays as it was.
std::expected<void, Error> load_newest_block(const mongo::Database& db,
                                             std::vector<records::Block>& newest);

}  // namespace store
