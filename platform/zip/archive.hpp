// A zip archive reader: the central directory (ZIP64 included) read once when the archive is
// opened, entries by index, and each entry's data decompressed as a stream into the caller's
// sink while its size and CRC-32 are checked against the directory.
//
// Each entry owns the bytes from its local header up to the next entry's local header (in file
// order) or, for the last one, up to the central directory; its header, data and any data
// descriptor must lie there. An entry whose header another entry shares, or whose data reaches
// into the next entry or the directory, is refused with kOverlapping, so that no compressed
// stream is ever decoded for two entries: a few kilobytes naming one stream many times cannot
// become gigabytes of output.
//
// Decoded methods: stored, Deflate, Deflate64, bzip2, LZMA, Zstandard and XZ. Neither encryption
// nor archives split over several files are supported. Decoding holds at most one chunk of
// compressed and one of decompressed data plus the method's own window, never a whole entry;
// decoders whose window the data asks to be larger than kDecoderMemoryLimit refuse the entry.
//
// Thread safety: an Archive is immutable once read; extract may run for several entries at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/zip/entry.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/source.hpp"

namespace zip {

inline constexpr std::uint64_t kDecoderMemoryLimit = 512ull << 20;

// Receives decompressed data in order, in chunks of at most 64 KiB; false stops the extraction
// with EntryError::kSinkFailed. Data reaches the sink before the CRC-32 has been checked: a
// caller that must not keep bad data waits for extract's result.
using Sink = std::function<bool(std::span<const std::uint8_t>)>;

class Archive {
 public:
  // Reads the end record and the central directory of `source`.
  static std::expected<Archive, ArchiveError> read(std::unique_ptr<Source> source);

  std::size_t size() const { return entries_.size(); }
  // The entry at `index`, from 0 to size() - 1 in the order of the central directory.
  const Entry& entry(std::size_t index) const { return entries_.at(index); }

  // Whether extract could decode the entry at all: kEncrypted or kUnsupportedMethod, else
  // success. Looks at the directory only.
  std::expected<void, EntryError> check(std::size_t index) const;

  // Streams the decompressed data of the entry at `index` into `sink`. Success means every byte
  // reached the sink and both size and CRC-32 match the directory. The sink never receives more
  // than the entry's recorded uncompressed_size, so the directory's sizes bound the output.
  std::expected<void, EntryError> extract(std::size_t index, const Sink& sink) const;

 private:
  Archive(std::unique_ptr<Source> source, std::vector<Entry> entries,
          std::vector<std::uint64_t> space_ends)
      : source_(std::move(source)),
        entries_(std::move(entries)),
        space_ends_(std::move(space_ends)) {}

  std::unique_ptr<Source> source_;
  std::vector<Entry> entries_;
  // Per entry, where the bytes it owns end; its own local header offset when it owns none.
  std::vector<std::uint64_t> space_ends_;
};

}  // namespace zip
