#include "src/store/latest_blocks.hpp"

#include <limits>

namespace store {

BlockList latest_blocks_page(const mongo::Database& db, std::uint64_t page) {
  // Beyond this page the skip no longer fits the server's 64-bit count; no chain is that long.
  constexpr auto kLastPage =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / kPageSize);
  if (page == 0 || page > kLastPage) {
    return {};
  }
  return newest_blocks(db, static_cast<std::int64_t>(page - 1) * kPageSize, kPageSize);
}

}  // namespace store
