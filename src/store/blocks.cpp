/*
 * Moves blocks between records::Block and their documents in the block collection. A write turns a
 * block into its document before sending it, singly or gathered into batches by insert_blocks. The
 * reads of many blocks walk a cursor whose next() has three outcomes: an error, an empty optional
 * at the end, or a document. newest_block and latest_blocks_page are both built on newest_blocks,
 * while for_each_stored_booking reads a few fields first and fetches a document whole only when
 * those do not decode.
 */
#include "src/store/blocks.hpp"

#include <bson/bson.h>

#include <algorithm>
#include <limits>

#include "src/store/collections.hpp"
#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/documents.hpp"
#include "src/store/errors.hpp"
#include "src/store/raw_readers.hpp"

namespace store {
namespace {

// Leaves `documents` empty whether or not the insert succeeded, so the caller can go on filling
// the same vector. An empty vector is a success without a call to the server; insert_blocks relies
// on this for an empty list and for a count that is an exact multiple of the batch size.
std::expected<void, Error> insert_batch(const mongo::Database& db,
                                        std::vector<mongo::Document>& documents) {
  if (documents.empty()) return {};
  auto inserted = db.collection(kBlocks).insert_many(documents);
  documents.clear();
  if (!inserted) {
    return std::unexpected(Error{ErrorKind::kQuery, std::move(inserted.error().text)});
  }
  return {};
}

// The whole stored document whose `_id` is the one of `part`, none when it is gone (or `part`
// has no `_id`, which a stored document always has).
std::expected<std::optional<mongo::Document>, Error> whole_document(
    const mongo::Collection& collection, const mongo::Document& part) {
  bson_iter_t id;
  if (!bson_iter_init_find(&id, part.get(), "_id")) return std::nullopt;
  mongo::Document filter;
  // Copies the value with the BSON type it has, so the filter matches an `_id` of whatever type; 3
  // is the length of the key.
  bson_append_iter(filter.get(), "_id", 3, &id);
  auto found = collection.find_one(filter);
  if (!found) {
    return std::unexpected(
        Error{ErrorKind::kQuery, std::string(kQueryFailed) + found.error().text});
  }
  return std::move(*found);
}

}  // namespace

std::expected<void, Error> insert_block(const mongo::Database& db, const records::Block& block) {
  auto document = block_to_document(block);
  if (!document) {
    return std::unexpected(Error{ErrorKind::kConversion, std::move(document.error().text)});
  }
  const mongo::WriteOptions options{.majority = db.names_replica_set()};
  if (auto inserted = db.collection(kBlocks).insert_one(*document, options); !inserted) {
    const ErrorKind kind = inserted.error().kind == mongo::ErrorKind::kDuplicateKey
                               ? ErrorKind::kDuplicate
                               : ErrorKind::kQuery;
    return std::unexpected(Error{kind, std::string(kInsertBlockFailed) + inserted.error().text});
  }
  return {};
}

// With 2,500 blocks the loop sends two batches of 1,000 and the last line sends the remaining 500.
// Batches already sent stay stored when a later one fails, so an error does not mean that nothing
// was written. The pointers are dereferenced unchecked: none may be null.
std::expected<void, Error> insert_blocks(const mongo::Database& db,
                                         std::span<const records::Block* const> blocks) {
  std::vector<mongo::Document> documents;
  for (const records::Block* block : blocks) {
    auto document = block_to_document(*block);
    if (!document) {
      // If this insert of the earlier blocks fails, its kQuery error is the answer and the
      // conversion's text is not reported.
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
  // For 2,300 blocks `from` takes the values 0, 1,000 and 2,000, and std::min ends the last slice
  // at 2,300.
  for (std::size_t from = 0; from < blocks.size(); from += kBlocksPerBatch) {
    std::vector<std::string_view> hashes;
    for (std::size_t i = from; i < std::min(blocks.size(), from + kBlocksPerBatch); ++i) {
      hashes.push_back(blocks[i].header.hash);
    }
    mongo::FindOptions options;
    // The server returns `_id` unless a projection turns it off by name.
    options.projection = mongo::Document().append_int32("header.hash", 1).append_int32("_id", 0);
    auto cursor = db.collection(kBlocks).find(any_of("header.hash", hashes), options);
    if (!cursor) {
      return std::unexpected(std::move(cursor.error()));
    }
    while (true) {
      auto next = cursor->next();
      if (!next) {
        return std::unexpected(std::move(next.error()));
      }
      if (!next->has_value()) break;
      bson_iter_t document;
      bson_iter_t hash;
      // Follows the dotted path into the embedded header. A document whose hash is missing or not
      // a string adds nothing to the set.
      if (bson_iter_init(&document, (*next)->get()) &&
          bson_iter_find_descendant(&document, "header.hash", &hash) &&
          BSON_ITER_HOLDS_UTF8(&hash)) {
        std::uint32_t length = 0;
        const char* text = bson_iter_utf8(&hash, &length);
        // `text` points into the document held by `next`, which is gone after this turn of the
        // loop, so the set takes its own copy.
        stored.emplace(text, length);
      }
    }
  }
  return stored;
}

std::expected<bool, mongo::Error> holds_block(const mongo::Database& db, std::string_view hash) {
  mongo::FindOptions options;
  options.from_primary = true;  // a store is decided on it
  auto found = db.collection(kBlocks).find_one(block_with_hash(hash), options);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  return found->has_value();
}

std::expected<std::optional<records::Block>, Error> newest_block(const mongo::Database& db) {
  auto newest = newest_blocks(db, 0, 1);
  // Checked before the empty list: a read that failed on its first document has no blocks either,
  // and would otherwise pass for an empty chain.
  if (newest.failure) {
    return std::unexpected(std::move(*newest.failure));
  }
  if (newest.blocks.empty()) {
    return std::nullopt;
  }
  return std::move(newest.blocks.front());
}

std::expected<std::optional<records::Block>, Error> newest_block_raw(const mongo::Database& db) {
  mongo::FindOptions options;
  options.sort = newest_first();
  options.from_primary = true;  // what the next block builds on
  auto document = db.collection(kBlocks).find_one(mongo::Document(), options);
  if (!document) {
    return std::unexpected(Error{ErrorKind::kQuery, std::string(kQueryBlocksFailed)});
  }
  if (!*document) {
    return std::nullopt;
  }
  auto block = read_block_bytes((*document)->bytes());
  if (!block) {
    return std::unexpected(Error{ErrorKind::kDeserialize, std::move(block.error().message)});
  }
  return std::move(*block);
}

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
    if (!*document) {
      return result;
    }
    auto decoded = decode_document((*document)->bytes());
    if (!decoded) {
      // The client decodes as it delivers; bytes it cannot decode are a failed cursor read.
      result.failure = Error{ErrorKind::kCursor, std::string(kCursorFailed)};
      return result;
    }
    // An unreadable block ends the list rather than being skipped, so the blocks returned have no
    // silent gap between them.
    auto block = read_block_document(std::move(*decoded));
    if (!block) {
      result.failure = Error{ErrorKind::kDeserialize, std::string(kDeserializeBlockFailed)};
      return result;
    }
    result.blocks.push_back(std::move(*block));
  }
}

BlockList latest_blocks_page(const mongo::Database& db, std::uint64_t page) {
  // Beyond this page the skip no longer fits the server's 64-bit count; no chain is that long.
  constexpr auto kLastPage =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / kPageSize);
  // Page 0 must be turned away before the subtraction below, where the unsigned `page - 1` would
  // wrap round to the largest value.
  if (page == 0 || page > kLastPage) {
    return {};
  }
  // Page 1 skips 0 blocks, page 3 skips 8.
  return newest_blocks(db, static_cast<std::int64_t>(page - 1) * kPageSize, kPageSize);
}

std::expected<ChainPass, Error> for_each_stored_booking(
    const mongo::Database& db, const std::function<void(const records::Block&)>& visit) {
  const mongo::Collection blocks = db.collection(kBlocks);
  mongo::FindOptions options;
  options.projection = booked_fields();
  auto cursor = blocks.find(mongo::Document(), options);
  if (!cursor) {
    return std::unexpected(
        Error{ErrorKind::kQuery, std::string(kQueryFailed) + cursor.error().text});
  }
  ChainPass pass;
  while (true) {
    auto document = cursor->next();
    if (!document) {
      return std::unexpected(
          Error{ErrorKind::kCursor, std::string(kCursorReadFailed) + document.error().text});
    }
    if (!*document) {
      return pass;
    }
    // The refusal of the projected fields is dropped here: only the whole document decides whether
    // this is a Block, and its error is the one kept below.
    if (auto booked = read_booked_block_bytes((*document)->bytes())) {
      ++pass.blocks;
      visit(booked_block(std::move(*booked)));
      continue;
    }
    auto whole = whole_document(blocks, **document);
    if (!whole) return std::unexpected(std::move(whole.error()));
    // Such a document raises neither `blocks` nor `unreadable`.
    if (!*whole) continue;  // no longer stored: not in the chain summed up
    auto block = read_block_bytes((**whole).bytes());
    if (!block) {
      ++pass.unreadable;
      if (!pass.first_refusal) pass.first_refusal = std::move(block.error());
      continue;
    }
    ++pass.blocks;
    // Here `visit` gets a full block, above one with only the booked fields filled, so it may rely
    // on nothing but those fields.
    visit(*block);
  }
}

}  // namespace store
