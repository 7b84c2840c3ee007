// One entry of a zip archive's central directory, as the archive records it.
#pragma once

#include <cstdint>
#include <string>

namespace zip {

// The compression methods the reader decodes, by their numbers in the zip format.
enum class Method : std::uint16_t {
  kStored = 0,
  kDeflate = 8,
  kDeflate64 = 9,
  kBzip2 = 12,
  kLzma = 14,
  kZstdLegacy = 20,  // the number first assigned to Zstandard, still written by some tools
  kZstd = 93,
  kXz = 95,
};

// Host systems of the version-made-by field that callers look at.
inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;

struct Entry {
  std::string name;  // the bytes the archive stores, unchanged (no separator or encoding rules)
  std::uint8_t host_system = 0;           // upper byte of version made by
  std::uint32_t external_attributes = 0;  // for a Unix host, the upper 16 bits are the file mode
  std::uint16_t flags = 0;                // general purpose bit flags
  std::uint16_t method = 0;               // compression method number
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;  // ZIP64 values where the 32-bit fields overflow
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;

  // Bit 0 of the flags: traditional or strong encryption (bit 6 implies bit 0).
  bool encrypted() const { return (flags & 0x0001) != 0; }
  // The Unix mode bits carried in the external attributes.
  std::uint16_t unix_mode() const { return static_cast<std::uint16_t>(external_attributes >> 16); }
};

// Whether `method` is one of those of Method.
bool is_supported(std::uint16_t method);

}  // namespace zip
