// The extraction step of the chain-dump bootstrap: every file entry of the downloaded archive
// is written flat into one target folder, under the last component of its name, for the
// restore to pick up.
//
// Steps and their statuses, each emitted as the event `status` on `sink` as it happens:
//   "Extracting zip file: " + archive path; the target folder is created with its parents
//   ("Failed to create output directory"); the archive is opened ("Failed to open zip file") and
//   its central directory read ("Invalid zip file format"). Then, entry by entry in directory
//   order: encrypted entries and entries of an undecodable method, folders (a name ending in '/'
//   or '\') and Unix symbolic links are skipped without a status; otherwise "Extracting file: "
//   + name; a name without a usable last component (empty, ".", "..") is skipped there;
//   otherwise "Extracting to: " + output path, and the entry is decompressed, its CRC-32
//   checked, into a staged file that replaces the output path only when complete. Last,
//   "Zip File Of Blockchain Extracted" and success.
//
// An entry that fails after "Extracting to: " (damaged data, CRC-32 or size mismatch, a file
// that cannot be created or written) leaves no file behind: neither an empty nor a partial
// collection file, which the restore would apply and so wipe that collection. It is announced
// with "Failed to extract file: " + name + " (" + reason + ")", the remaining entries are still
// extracted, and the result is "Failed to extract zip entries" instead of success. Nothing is
// ever written outside the target folder. Files already in the folder stay unless an entry of
// the same name replaces them.
//
// Output is bounded before anything is written: once the central directory is read, the sizes
// the entries to be written declare are added up, and when the sum is above the allowance (the
// limit's max_bytes, and never more than the space free on the target folder's disk less the
// limit's margin) the extraction stops with "Zip file too large to extract: " + the sum +
// " bytes declared, " + the allowance + " bytes allowed", no entry touched. No entry can write
// more than it declares (the reader stops it), and no compressed data is decoded for two
// entries: an entry whose data overlaps another's fails like a damaged one.
//
// Synchronous: all the work is done on the calling thread. Memory holds one chunk of an entry at
// a time, never a whole entry.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/event_sink.hpp"
#include "src/base/settings.hpp"

namespace node {

// Space left free on the target's disk by default: room for the restore and the log after it.
inline constexpr std::uint64_t kFreeSpaceMargin = 1ull << 30;

struct OutputLimit {
  std::uint64_t max_bytes = base::kDumpMaxOutputBytes;
  std::uint64_t free_space_margin = kFreeSpaceMargin;
};

// What an extraction may write under `limit` to a disk with `available` bytes free; without
// knowledge of the free space (std::nullopt), max_bytes.
std::uint64_t output_allowance(const OutputLimit& limit, std::optional<std::uint64_t> available);
// What may be written under `limit` into `folder`: output_allowance with the free space of the
// folder's disk (max_bytes when it cannot be told).
std::uint64_t allowance_at(const OutputLimit& limit, const std::filesystem::path& folder);

std::expected<void, std::string> extract_zip(std::string_view archive_path,
                                             std::string_view target_folder, base::EventSink& sink,
                                             const OutputLimit& limit = {});

}  // namespace node
