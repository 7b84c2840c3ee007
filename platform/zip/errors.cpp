/*
 * Turns archive and entry errors into fixed English phrases. The two describe overloads are told
 * apart by the argument's type, and the views they return point to string literals, so they stay
 * valid for the whole run.
 */
#include "platform/zip/errors.hpp"

namespace zip {

std::string_view describe(ArchiveError error) {
  switch (error) {
    case ArchiveError::kReadFailed:
      return "the archive could not be read";
    case ArchiveError::kNoEndRecord:
      return "no end of central directory record";
    case ArchiveError::kBadEndRecord:
      return "the end of central directory record points outside the archive";
    case ArchiveError::kBadCentralDirectory:
      return "malformed central directory";
  }
  // The switch has no default, so a compiler can warn when an error is added without a text; this
  // line serves values outside the enumeration.
  return "unknown archive error";
}

std::string_view describe(EntryError error) {
  switch (error) {
    case EntryError::kEncrypted:
      return "entry is encrypted";
    case EntryError::kUnsupportedMethod:
      return "unsupported compression method";
    case EntryError::kBadLocalHeader:
      return "malformed local header";
    case EntryError::kOutOfBounds:
      return "entry data reaches past the end of the archive";
    case EntryError::kOverlapping:
      return "entry data overlaps another entry";
    case EntryError::kReadFailed:
      // The same text as for ArchiveError::kReadFailed, so the phrase alone does not tell the two
      // apart.
      return "the archive could not be read";
    case EntryError::kCorruptData:
      return "corrupt compressed data";
    case EntryError::kResourceLimit:
      return "entry needs more memory than allowed";
    case EntryError::kSizeMismatch:
      return "decompressed size differs from the directory";
    case EntryError::kCrcMismatch:
      return "CRC-32 mismatch";
    case EntryError::kSinkFailed:
      return "the data could not be written";
  }
  return "unknown entry error";
}

}  // namespace zip
