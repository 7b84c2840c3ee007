/*
 * Converts a block to its document and inserts it. A failed conversion returns before the database
 * is touched; a failed insert is sorted by the client's error kind.
 */
#include "src/store/block_insert.hpp"

#include "src/store/collections.hpp"
#include "src/store/documents.hpp"
#include "src/store/errors.hpp"

namespace store {

std::expected<void, Error> insert_block(const mongo::Database& db, const records::Block& block) {
  auto document = block_to_document(block);
  if (!document) {
    return std::unexpected(Error{ErrorKind::kConversion, std::move(document.error().text)});
  }
  const mongo::WriteOptions options{.majority = db.names_replica_set()};
  if (auto inserted = db.collection(kBlocks).insert_one(*document, options); !inserted) {
    // Lets a caller tell a block already stored from a failed write without parsing the text.
    const ErrorKind kind = inserted.error().kind == mongo::ErrorKind::kDuplicateKey
                               ? ErrorKind::kDuplicate
                               : ErrorKind::kQuery;
    return std::unexpected(Error{kind, std::string(kInsertBlockFailed) + inserted.error().text});
  }
  return {};
}

}  // namespace store
