/*
 * Opens archives over bytes in memory and gathers an entry's chunks into one buffer, noting the
 * largest.
 */
#include "platform/zip/testing/read_back.hpp"

#include <algorithm>
#include <memory>

namespace zip::testing {

std::expected<Archive, ArchiveError> open_bytes(const std::vector<std::uint8_t>& bytes) {
  return Archive::read(std::make_unique<MemorySource>(bytes));
}

std::expected<ReadBack, EntryError> read_entry(const Archive& archive, std::size_t index) {
  ReadBack back;
  auto result = archive.extract(index, [&](std::span<const std::uint8_t> chunk) {
    back.data.insert(back.data.end(), chunk.begin(), chunk.end());
    back.largest_chunk = std::max(back.largest_chunk, chunk.size());
    return true;
  });
  // What was gathered before a failure is dropped; the caller gets the error alone.
  if (!result) return std::unexpected(result.error());
  return back;
}

}  // namespace zip::testing
