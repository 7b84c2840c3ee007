/*
 * Walks an unfiltered, unsorted cursor over the block collection and hands each decoded block to a
 * callback; a document that does not decode is counted and passed over, while a failed read ends
 * the pass.
 */
#include "src/store/chain_pass.hpp"

#include "src/store/collections.hpp"
#include "src/store/errors.hpp"
#include "src/store/raw_readers.hpp"

namespace store {

std::expected<ChainPass, Error> for_each_stored_block(
    const mongo::Database& db, const std::function<void(const records::Block&)>& visit) {
  auto cursor = db.collection(kBlocks).find(mongo::Document());
  if (!cursor) {
    return std::unexpected(Error{ErrorKind::kQuery, std::string(kQueryBlocksFailed)});
  }
  ChainPass pass;
  while (true) {
    auto document = cursor->next();
    if (!document) {
      return std::unexpected(Error{ErrorKind::kCursor, std::string(kCursorFailed)});
    }
    if (!*document) {
      return pass;
    }
    auto block = read_block_bytes((*document)->bytes());
    if (!block) {
      ++pass.unreadable;
      if (!pass.first_refusal) pass.first_refusal = std::move(block.error());
      continue;
    }
    ++pass.blocks;
    // The block lives only until the end of this turn, so `visit` must copy what it keeps.
    visit(*block);
  }
}

}  // namespace store
