// The end record, its ZIP64 form and the central directory headers of an archive.
#pragma once

#include <expected>
#include <vector>

#include "platform/zip/entry.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/source.hpp"

namespace zip::detail {

// Every entry of the central directory, in its order. The directory must end where the end
// record (or the ZIP64 end record) begins; data prepended to an archive is not looked for.
std::expected<std::vector<Entry>, ArchiveError> read_central_directory(const Source& source);

}  // namespace zip::detail
