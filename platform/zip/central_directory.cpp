/*
 * Turns the directory at the end of a zip archive into a list of entries, working from the back of
 * the source. The tail yields the end record, and a locator before it may lead to a ZIP64 record;
 * one of the two gives the directory's place, size and count. These are checked against the source
 * before the directory is read in one piece and walked header by header. The first failure ends
 * the reading, so no partial list is returned.
 */
#include "platform/zip/central_directory.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/zip/little_endian.hpp"

namespace zip::detail {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // where the directory must end: the (ZIP64) end record's position
};

// Allocates before it reads, so callers pass lengths already bounded by the source's size.
std::expected<std::vector<std::uint8_t>, ArchiveError> read_bytes(const Source& source,
                                                                  std::uint64_t offset,
                                                                  std::uint64_t length) {
  std::vector<std::uint8_t> bytes(length);
  if (!source.read_at(offset, bytes)) return std::unexpected(ArchiveError::kReadFailed);
  return bytes;
}

// The last end record in the tail whose comment ends exactly at the end of the archive, or, when
// none does, the last one whose comment fits at all (some writers pad archives).
std::optional<std::uint64_t> find_end_record(std::span<const std::uint8_t> tail) {
  if (tail.size() < kEndSize) return std::nullopt;
  std::optional<std::uint64_t> fitting;
  // Starts one past the last possible position because the test decrements: a tail of 22 bytes
  // gives one pass, at 0. Going backwards finds the last record first.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (u32(tail, at) != kEndSignature) continue;
    std::size_t comment_end = at + kEndSize + u16(tail, at + 20);
    // In a tail of 100 bytes, a record at 70 with a comment of 8 ends at 100 and wins at once;
    // with a comment of 5 it ends at 97 and is only remembered while the search goes on.
    if (comment_end == tail.size()) return at;
    if (comment_end < tail.size() && !fitting) fitting = at;
  }
  return fitting;
}

// The ZIP64 end record the locator before `end_at` points to, if there is a locator.
std::expected<std::optional<Directory>, ArchiveError> read_zip64_end(const Source& source,
                                                                     std::uint64_t end_at) {
  // No room for a locator, like a different signature below, means a plain archive. Once a locator
  // is found, a bad record is an error, with no fallback to the 32-bit fields.
  if (end_at < kZip64LocatorSize) return std::nullopt;
  auto locator = read_bytes(source, end_at - kZip64LocatorSize, kZip64LocatorSize);
  if (!locator) return std::unexpected(locator.error());
  if (u32(*locator, 0) != kZip64LocatorSignature) return std::nullopt;
  std::uint64_t record_at = u64(*locator, 8);
  // With end_at at 1000 the locator starts at 980, so the record may start at 924 at the latest.
  // The first test keeps the subtraction in the second from wrapping.
  if (record_at > end_at - kZip64LocatorSize ||
      end_at - kZip64LocatorSize - record_at < kZip64EndSize) {
    return std::unexpected(ArchiveError::kBadEndRecord);
  }
  auto record = read_bytes(source, record_at, kZip64EndSize);
  if (!record) return std::unexpected(record.error());
  if (u32(*record, 0) != kZip64EndSignature) return std::unexpected(ArchiveError::kBadEndRecord);
  return Directory{.entries = u64(*record, 32),
                   .size = u64(*record, 40),
                   .offset = u64(*record, 48),
                   .end = record_at};
}

std::expected<Directory, ArchiveError> locate_directory(const Source& source) {
  // 22 + 65535 bytes are enough for an end record with the longest comment its 16-bit length
  // allows.
  std::uint64_t tail_size = std::min<std::uint64_t>(source.size(), kEndSize + kMaxComment);
  auto tail = read_bytes(source, source.size() - tail_size, tail_size);
  if (!tail) return std::unexpected(tail.error());
  auto found = find_end_record(*tail);
  if (!found) return std::unexpected(ArchiveError::kNoEndRecord);
  std::span<const std::uint8_t> end(tail->data() + *found, kEndSize);
  std::uint64_t end_at = source.size() - tail_size + *found;

  auto zip64 = read_zip64_end(source, end_at);
  if (!zip64) return std::unexpected(zip64.error());
  // A ZIP64 record replaces all four values, not just those that overflowed.
  Directory directory = zip64->value_or(Directory{
      .entries = u16(end, 10), .size = u32(end, 12), .offset = u32(end, 16), .end = end_at});
  // Comparing by subtraction avoids the overflow that offset + size could cause. A gap between the
  // directory and the end record is allowed.
  if (directory.offset > directory.end || directory.end - directory.offset < directory.size) {
    return std::unexpected(ArchiveError::kBadEndRecord);
  }
  // Every header takes at least kCentralSize bytes, so a count the size cannot hold is false.
  if (directory.entries > directory.size / kCentralSize) {
    return std::unexpected(ArchiveError::kBadEndRecord);
  }
  return directory;
}

// Replaces the 32-bit fields that overflowed (all bits set) with the values of the ZIP64 extra
// field, which holds them in this order and only those.
bool apply_zip64_extra(std::span<const std::uint8_t> extra, Entry& entry, std::uint32_t size32,
                       std::uint32_t compressed32, std::uint32_t offset32) {
  constexpr std::uint32_t kOverflow = 0xFFFFFFFF;
  bool needed = size32 == kOverflow || compressed32 == kOverflow || offset32 == kOverflow;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    std::uint16_t id = u16(extra, at);
    std::size_t length = u16(extra, at + 2);
    // A field running past the end stops the search, which fails the entry only if a ZIP64 value
    // is needed.
    if (at + 4 + length > extra.size()) break;
    if (id == kZip64ExtraId) {
      auto field = extra.subspan(at + 4, length);
      std::size_t pos = 0;
      auto take = [&](std::uint64_t& value) {
        if (pos + 8 > field.size()) return false;
        value = u64(field, pos);
        pos += 8;
        return true;
      };
      // Each overflowed value takes the next 8 bytes: if only the uncompressed size and the offset
      // overflowed, they lie at 0 and 8.
      if (size32 == kOverflow && !take(entry.uncompressed_size)) return false;
      if (compressed32 == kOverflow && !take(entry.compressed_size)) return false;
      if (offset32 == kOverflow && !take(entry.local_header_offset)) return false;
      return true;
    }
    at += 4 + length;
  }
  // An overflowed field without its 64-bit value is refused, so that 0xFFFFFFFF is not taken for a
  // real size or offset.
  return !needed;
}

}  // namespace

std::expected<CentralDirectory, ArchiveError> read_central_directory(const Source& source) {
  auto directory = locate_directory(source);
  if (!directory) return std::unexpected(directory.error());
  auto bytes = read_bytes(source, directory->offset, directory->size);
  if (!bytes) return std::unexpected(bytes.error());
  std::span<const std::uint8_t> rest(*bytes);

  std::vector<Entry> entries;
  // The count was checked against the size, so the reservation stays in proportion to the bytes
  // read: 460 bytes allow at most 10 entries.
  entries.reserve(directory->entries);
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    if (rest.size() < kCentralSize || u32(rest, 0) != kCentralSignature) {
      return std::unexpected(ArchiveError::kBadCentralDirectory);
    }
    std::size_t name_length = u16(rest, 28);
    std::size_t extra_length = u16(rest, 30);
    std::size_t comment_length = u16(rest, 32);
    // At most 46 + 3 * 65535 = 196651, so the sum cannot overflow. The check below must come
    // before the subspan calls, which need ranges inside rest.
    std::size_t total = kCentralSize + name_length + extra_length + comment_length;
    if (rest.size() < total) return std::unexpected(ArchiveError::kBadCentralDirectory);

    Entry entry;
    entry.host_system = static_cast<std::uint8_t>(u16(rest, 4) >> 8);
    entry.flags = u16(rest, 8);
    entry.method = u16(rest, 10);
    entry.crc32 = u32(rest, 16);
    std::uint32_t compressed32 = u32(rest, 20);
    std::uint32_t size32 = u32(rest, 24);
    entry.external_attributes = u32(rest, 38);
    std::uint32_t offset32 = u32(rest, 42);
    entry.compressed_size = compressed32;
    entry.uncompressed_size = size32;
    entry.local_header_offset = offset32;
    auto name = rest.subspan(kCentralSize, name_length);
    entry.name.assign(name.begin(), name.end());
    if (!apply_zip64_extra(rest.subspan(kCentralSize + name_length, extra_length), entry, size32,
                           compressed32, offset32)) {
      return std::unexpected(ArchiveError::kBadCentralDirectory);
    }
    entries.push_back(std::move(entry));
    rest = rest.subspan(total);
  }
  // Archive uses the offset as the end of the space the last entry owns.
  return CentralDirectory{.entries = std::move(entries), .offset = directory->offset};
}

}  // namespace zip::detail
