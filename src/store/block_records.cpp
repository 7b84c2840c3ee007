/*
 * Stores blocks in bulk and looks up which hashes the collection already holds. Both the inserts
 * and the lookup work in steps of kBlocksPerBatch, which bounds the size of each request. Nothing
 * ties the batches together: a failure ends the work but leaves earlier batches stored.
 */
#include "src/store/block_records.hpp"

#include <bson/bson.h>

#include <algorithm>
#include <vector>

#include "src/store/collections.hpp"
#include "src/store/documents.hpp"

namespace store {
namespace {

std::expected<void, Error> insert_batch(const mongo::Database& db,
                                        std::vector<mongo::Document>& documents) {
  // Reached with nothing to send when the block count is zero or an exact multiple of the batch
  // size.
  if (documents.empty()) return {};
  auto inserted = db.collection(kBlocks).insert_many(documents);
  // Emptied on failure as well as success, so the caller can refill the same vector.
  documents.clear();
  if (!inserted) {
    return std::unexpected(Error{ErrorKind::kQuery, std::move(inserted.error().text)});
  }
  return {};
}

}  // namespace

std::expected<void, Error> insert_blocks(const mongo::Database& db,
                                         std::span<const records::Block* const> blocks) {
  std::vector<mongo::Document> documents;
  for (const records::Block* block : blocks) {
    auto document = block_to_document(*block);
    if (!document) {
      // The blocks before the unconvertible one are still sent: if the fourth of a first batch
      // fails, three are inserted, then kConversion is answered. An insert error here takes
      // precedence over it.
      if (auto stored = insert_batch(db, documents); !stored) return stored;
      return std::unexpected(Error{ErrorKind::kConversion, std::move(document.error().text)});
    }
    documents.push_back(std::move(*document));
    if (documents.size() == kBlocksPerBatch) {
      if (auto stored = insert_batch(db, documents); !stored) return stored;
    }
  }
  return insert_batch(db, documents);
}

std::expected<std::set<std::string>, mongo::Error> stored_block_hashes(
    const mongo::Database& db, std::span<const records::Block> blocks) {
  std::set<std::string> stored;
  for (std::size_t from = 0; from < blocks.size(); from += kBlocksPerBatch) {
    std::vector<std::string_view> hashes;
    // The last batch may be short, hence the min. The views point into `blocks`, which outlives
    // the query.
    for (std::size_t i = from; i < std::min(blocks.size(), from + kBlocksPerBatch); ++i) {
      hashes.push_back(blocks[i].header.hash);
    }
    auto cursor = db.collection(kBlocks).find(any_of("header.hash", hashes));
    if (!cursor) {
      return std::unexpected(std::move(cursor.error()));
    }
    while (true) {
      auto next = cursor->next();
      if (!next) {
        return std::unexpected(std::move(next.error()));
      }
      // An empty optional is the end of the results, unlike the error above.
      if (!next->has_value()) break;
      bson_iter_t document;
      bson_iter_t hash;
      // A document whose hash is absent or not text is skipped, not refused.
      if (bson_iter_init(&document, (*next)->get()) &&
          bson_iter_find_descendant(&document, "header.hash", &hash) &&
          BSON_ITER_HOLDS_UTF8(&hash)) {
        std::uint32_t length = 0;
        const char* text = bson_iter_utf8(&hash, &length);
        // Copies the characters, since `text` points into a document that is gone on the next
        // turn.
        stored.emplace(text, length);
      }
    }
  }
  return stored;
}

std::expected<bool, mongo::Error> holds_block(const mongo::Database& db, std::string_view hash) {
  mongo::Document by_hash;
  by_hash.append_utf8("header.hash", hash);
  mongo::FindOptions options;
  // A secondary can lag behind and miss a block just stored.
  options.from_primary = true;  // a store is decided on it
  auto found = db.collection(kBlocks).find_one(by_hash, options);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  return found->has_value();
}

}  // namespace store
