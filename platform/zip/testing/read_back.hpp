// Reading archives back in suites: an archive over bytes in memory and an entry's whole data.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "platform/zip/archive.hpp"

namespace zip::testing {

// An archive over `bytes`, which must outlive it.
std::expected<Archive, ArchiveError> open_bytes(const std::vector<std::uint8_t>& bytes);

// The entry's whole data, and the largest chunk the sink was handed.
struct ReadBack {
  std::vector<std::uint8_t> data;
  std::size_t largest_chunk = 0;
};
std::expected<ReadBack, EntryError> read_entry(const Archive& archive, std::size_t index);

}  // namespace zip::testing
