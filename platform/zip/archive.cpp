#include "platform/zip/archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/zip/central_directory.hpp"
#include "platform/zip/decode.hpp"
#include "platform/zip/little_endian.hpp"

namespace zip {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalSize = 30;

// The compressed bytes of one entry, read from the source chunk by chunk.
class SourceInput final : public detail::ChunkInput {
 public:
  SourceInput(const Source& source, std::uint64_t offset, std::uint64_t length)
      : source_(source), offset_(offset), left_(length), buffer_(detail::kChunkSize) {}

  std::expected<std::span<const std::uint8_t>, EntryError> next() override {
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
    std::span<std::uint8_t> chunk(buffer_.data(), count);
    if (count > 0 && !source_.read_at(offset_, chunk)) {
      return std::unexpected(EntryError::kReadFailed);
    }
    offset_ += count;
    left_ -= count;
    return chunk;
  }

 private:
  const Source& source_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::vector<std::uint8_t> buffer_;
};

// Where the entry's data starts: past its local header, whose name and extra field lengths may
// differ from the central directory's.
std::expected<std::uint64_t, EntryError> data_offset(const Source& source, const Entry& entry) {
  std::uint64_t at = entry.local_header_offset;
  if (at > source.size() || source.size() - at < kLocalSize) {
    return std::unexpected(EntryError::kBadLocalHeader);
  }
  std::vector<std::uint8_t> header(kLocalSize);
  if (!source.read_at(at, header)) return std::unexpected(EntryError::kReadFailed);
  if (detail::u32(header, 0) != kLocalSignature) {
    return std::unexpected(EntryError::kBadLocalHeader);
  }
  std::uint64_t start = at + kLocalSize + detail::u16(header, 26) + detail::u16(header, 28);
  if (start > source.size() || source.size() - start < entry.compressed_size) {
    return std::unexpected(EntryError::kOutOfBounds);
  }
  return start;
}

// Per entry, the offset where the space it owns ends: the next greater local header offset, or
// the directory's offset after the last one. Entries that share a local header, or whose header
// lies at or past the directory, own nothing: their end is their own offset.
std::vector<std::uint64_t> space_ends(const std::vector<Entry>& entries,
                                      std::uint64_t directory_offset) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto offset_of = [&](std::size_t index) { return entries[index].local_header_offset; };
  std::ranges::sort(order, {}, offset_of);

  std::vector<std::uint64_t> ends(entries.size());
  for (std::size_t at = 0; at < order.size();) {
    std::size_t same = at + 1;
    while (same < order.size() && offset_of(order[same]) == offset_of(order[at])) ++same;
    const std::uint64_t offset = offset_of(order[at]);
    std::uint64_t end = same < order.size() ? offset_of(order[same]) : directory_offset;
    if (same - at > 1 || end <= offset) end = offset;
    for (std::size_t i = at; i < same; ++i) ends[order[i]] = end;
    at = same;
  }
  return ends;
}

}  // namespace

std::expected<Archive, ArchiveError> Archive::read(std::unique_ptr<Source> source) {
  auto directory = detail::read_central_directory(*source);
  if (!directory) return std::unexpected(directory.error());
  std::vector<std::uint64_t> ends = space_ends(directory->entries, directory->offset);
  return Archive(std::move(source), std::move(directory->entries), std::move(ends));
}

std::expected<void, EntryError> Archive::check(std::size_t index) const {
  const Entry& e = entry(index);
  if (e.encrypted()) return std::unexpected(EntryError::kEncrypted);
  if (!is_supported(e.method)) return std::unexpected(EntryError::kUnsupportedMethod);
  return {};
}

std::expected<void, EntryError> Archive::extract(std::size_t index, const Sink& sink) const {
  if (auto readable = check(index); !readable) return readable;
  const Entry& e = entry(index);
  auto start = data_offset(*source_, e);
  if (!start) return std::unexpected(start.error());
  const std::uint64_t space_end = space_ends_[index];
  if (*start > space_end || space_end - *start < e.compressed_size) {
    return std::unexpected(EntryError::kOverlapping);
  }

  SourceInput input(*source_, *start, e.compressed_size);
  std::uint64_t produced = 0;
  uLong crc = crc32(0, nullptr, 0);
  // Output beyond the recorded size is refused as it arrives, so a lying directory cannot make
  // the sink take more than it announced.
  detail::ChunkOutput checked =
      [&](std::span<const std::uint8_t> data) -> std::expected<void, EntryError> {
    if (data.size() > e.uncompressed_size - produced) {
      return std::unexpected(EntryError::kSizeMismatch);
    }
    produced += data.size();
    crc = crc32_z(crc, data.data(), data.size());
    if (!sink(data)) return std::unexpected(EntryError::kSinkFailed);
    return {};
  };
  if (auto decoded = detail::decode(e, input, checked); !decoded) return decoded;
  if (produced != e.uncompressed_size) return std::unexpected(EntryError::kSizeMismatch);
  if (crc != e.crc32) return std::unexpected(EntryError::kCrcMismatch);
  return {};
}

}  // namespace zip
