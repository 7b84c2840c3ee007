// The end record, its ZIP64 form and the central directory headers of an archive.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "platform/zip/entry.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/source.hpp"

namespace zip::detail {

struct CentralDirectory {
  std::vector<Entry> entries;  // in the directory's order
  std::uint64_t offset = 0;    // where the directory begins, so where entry data must end
};

// Every entry of the central directory. The directory must end where the end record (or the
// ZIP64 end record) begins; data prepended to an archive is not looked for.
std::expected<CentralDirectory, ArchiveError> read_central_directory(const Source& source);

}  // namespace zip::detail
