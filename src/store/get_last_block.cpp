#include "src/store/get_last_block.hpp"

#include "src/store/newest_blocks.hpp"

namespace store {

std::expected<std::optional<records::Block>, Error> get_last_block(const mongo::Database& db) {
  auto newest = newest_blocks(db, 0, 1);
  if (newest.failure) {
    return std::unexpected(std::move(*newest.failure));
  }
  if (newest.blocks.empty()) {
    return std::nullopt;
  }
  return std::move(newest.blocks.front());
}

}  // namespace store
