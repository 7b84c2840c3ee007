// Failures of the zip reader: one closed set for the archive as a whole, one for a single entry,
// each with a short English description a caller may show or log.
#pragma once

#include <string_view>

namespace zip {

// Why an archive could not be read at all.
enum class ArchiveError {
  kReadFailed,           // the source could not be read
  kNoEndRecord,          // no end-of-central-directory record: no zip archive, or a truncated one
  kBadEndRecord,         // the end record (or its ZIP64 form) points outside the archive
  kBadCentralDirectory,  // a central directory header is cut short or malformed
};

// Why one entry's data could not be delivered.
enum class EntryError {
  kEncrypted,          // the entry is encrypted; the reader has no password support
  kUnsupportedMethod,  // the compression method is none of those the reader decodes
  kBadLocalHeader,     // the entry's local header is missing or malformed
  kOutOfBounds,        // the entry's data reaches past the end of the archive
  kOverlapping,        // the entry's header or data lies in another entry's or the directory's
  kReadFailed,         // the source could not be read
  kCorruptData,        // the compressed data is malformed or ends early
  kResourceLimit,      // decoding would need more memory than the reader allows
  kSizeMismatch,       // the data decompresses to another size than the directory records
  kCrcMismatch,        // the data's CRC-32 differs from the directory's
  kSinkFailed,         // the caller's sink refused the data
};

std::string_view describe(ArchiveError error);
std::string_view describe(EntryError error);

}  // namespace zip
