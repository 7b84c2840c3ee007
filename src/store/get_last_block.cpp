/*
 * Asks newest_blocks for a single block without a skip and turns its list with an optional failure
 * into a block, nothing or an error, which load_newest_block then puts into the caller's list.
 */
#include "src/store/get_last_block.hpp"

#include "src/store/newest_blocks.hpp"

namespace store {

std::expected<std::optional<records::Block>, Error> get_last_block(const mongo::Database& db) {
  auto newest = newest_blocks(db, 0, 1);
  // The failure is tested first: an unreadable newest block also leaves the list empty and would
  // otherwise pass for a chain without blocks.
  if (newest.failure) {
    return std::unexpected(std::move(*newest.failure));
  }
  if (newest.blocks.empty()) {
    return std::nullopt;
  }
  return std::move(newest.blocks.front());
}

std::expected<void, Error> load_newest_block(const mongo::Database& db,
                                             std::vector<records::Block>& newest) {
  auto stored = get_last_block(db);
  if (!stored) return std::unexpected(std::move(stored.error()));
  newest.clear();
  if (*stored) newest.push_back(std::move(**stored));
  return {};
}

}  // namespace store
