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
  if (auto inserted = db.collection(kBlocks).insert_one(*document); !inserted) {
    return std::unexpected(
        Error{ErrorKind::kQuery, std::string(kInsertBlockFailed) + inserted.error().text});
  }
  return {};
}

}  // namespace store
