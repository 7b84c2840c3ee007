// Decompression of one entry's data: compressed chunks in, decompressed chunks out.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "platform/zip/entry.hpp"
#include "platform/zip/errors.hpp"

namespace zip::detail {

inline constexpr std::size_t kChunkSize = 64 * 1024;

// The compressed bytes of one entry, chunk by chunk.
class ChunkInput {
 public:
  virtual ~ChunkInput() = default;
  // The next chunk, valid until the next call; empty once the entry's bytes are used up.
  virtual std::expected<std::span<const std::uint8_t>, EntryError> next() = 0;
};

// Takes decompressed data in order; an error ends decoding with it.
using ChunkOutput = std::function<std::expected<void, EntryError>(std::span<const std::uint8_t>)>;

// Decodes the whole of `input` with the entry's method into `output`. A stream that ends before
// its end marker is kCorruptData; bytes after the end marker are ignored. The method must be one
// is_supported accepts.
std::expected<void, EntryError> decode(const Entry& entry, ChunkInput& input,
                                       const ChunkOutput& output);

// The decoders behind decode, one per method family.
std::expected<void, EntryError> inflate(ChunkInput& input, const ChunkOutput& output);
std::expected<void, EntryError> inflate64(ChunkInput& input, const ChunkOutput& output);
std::expected<void, EntryError> unbzip2(ChunkInput& input, const ChunkOutput& output);
std::expected<void, EntryError> unzstd(ChunkInput& input, const ChunkOutput& output);
std::expected<void, EntryError> unxz(ChunkInput& input, const ChunkOutput& output);
// LZMA as zip stores it: a 4-byte header (version, properties size), the properties, then the
// raw stream, whose end is its end marker when flag bit 1 says so and `size` otherwise.
std::expected<void, EntryError> unlzma(std::uint64_t size, bool has_end_marker, ChunkInput& input,
                                       const ChunkOutput& output);

}  // namespace zip::detail
