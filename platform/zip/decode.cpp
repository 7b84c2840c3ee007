/*
 * Picks the decoder for an entry by its method number and passes the input and output straight
 * through to it. Stored data needs no decoder: its chunks are handed on as they come. is_supported
 * and the switch in decode list the same methods and must be changed together; a number outside
 * the list gives false in the one and kUnsupportedMethod in the other.
 */
#include "platform/zip/decode.hpp"

namespace zip {

bool is_supported(std::uint16_t method) {
  switch (static_cast<Method>(method)) {
    case Method::kStored:
    case Method::kDeflate:
    case Method::kDeflate64:
    case Method::kBzip2:
    case Method::kLzma:
    case Method::kZstdLegacy:
    case Method::kZstd:
    case Method::kXz:
      return true;
  }
  return false;
}

namespace detail {
namespace {

std::expected<void, EntryError> copy_stored(ChunkInput& input, const ChunkOutput& output) {
  for (;;) {
    auto chunk = input.next();
    if (!chunk) return std::unexpected(chunk.error());
    // An empty chunk marks the end of the input, so an entry without bytes succeeds without
    // calling output.
    if (chunk->empty()) return {};
    if (auto written = output(*chunk); !written) return written;
  }
}

}  // namespace

std::expected<void, EntryError> decode(const Entry& entry, ChunkInput& input,
                                       const ChunkOutput& output) {
  // Flag bit 1 of an LZMA entry: the stream ends with an end marker.
  constexpr std::uint16_t kLzmaEndMarkerFlag = 0x0002;
  switch (static_cast<Method>(entry.method)) {
    case Method::kStored:
      return copy_stored(input, output);
    case Method::kDeflate:
      return inflate(input, output);
    case Method::kDeflate64:
      return inflate64(input, output);
    case Method::kBzip2:
      return unbzip2(input, output);
    case Method::kLzma:
      return unlzma(entry.uncompressed_size, (entry.flags & kLzmaEndMarkerFlag) != 0, input,
                    output);
    case Method::kZstdLegacy:
    case Method::kZstd:
      return unzstd(input, output);
    case Method::kXz:
      return unxz(input, output);
  }
  return std::unexpected(EntryError::kUnsupportedMethod);
}

}  // namespace detail
}  // namespace zip
