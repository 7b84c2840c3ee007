// One page of the newest blocks for the latest-blocks command: kPageSize blocks per page, page 1
// the newest, newest first; see newest_blocks.hpp for the query and its failures. Page 0 has no
// valid skip and gives an empty list; a page beyond the chain gives an empty list too.
// Blocking: the node awaits it through its offload (platform/runtime/offload.hpp).
#pragma once

#include <cstdint>

#include "src/store/newest_blocks.hpp"

namespace store {

inline constexpr std::int64_t kPageSize = 4;

BlockList latest_blocks_page(const mongo::Database& db, std::uint64_t page);

}  // namespace store
