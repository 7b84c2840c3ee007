/*
 * Runs one sorted find on the blocks collection and makes each document a block in two steps,
 * decode_document and then read_block_document. The result is filled as the cursor advances, so
 * every return hands back the blocks read so far.
 */
#include "src/store/newest_blocks.hpp"

#include "src/store/collections.hpp"
#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/errors.hpp"

namespace store {

BlockList newest_blocks(const mongo::Database& db, std::int64_t skip, std::int64_t limit) {
  BlockList result;
  mongo::FindOptions options;
  options.sort = newest_first();
  options.skip = skip;
  options.limit = limit;
  options.from_primary = true;  // what the next block builds on
  auto cursor = db.collection(kBlocks).find(mongo::Document(), options);
  if (!cursor) {
    result.failure = Error{ErrorKind::kQuery, std::string(kQueryBlocksFailed)};
    return result;
  }
  while (true) {
    auto document = cursor->next();
    if (!document) {
      result.failure = Error{ErrorKind::kCursor, std::string(kCursorFailed)};
      return result;
    }
    // No document and no failure marks the end of the cursor, the one return that leaves `failure`
    // unset.
    if (!*document) {
      return result;
    }
    auto decoded = decode_document((*document)->bytes());
    if (!decoded) {
      // The client decodes as it delivers; bytes it cannot decode are a failed cursor read.
      result.failure = Error{ErrorKind::kCursor, std::string(kCursorFailed)};
      return result;
    }
    // Bytes that do not decode count as kCursor above; a document that decodes but does not read
    // as a block is kDeserialize.
    auto block = read_block_document(std::move(*decoded));
    if (!block) {
      result.failure = Error{ErrorKind::kDeserialize, std::string(kDeserializeBlockFailed)};
      return result;
    }
    result.blocks.push_back(std::move(*block));
  }
}

}  // namespace store
