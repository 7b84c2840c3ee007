// Builds zip archives in memory for suites, fuzz seeds and benchmarks: local headers, central
// directory and end records written here around data compressed with the system libraries, so
// that every method, flag, attribute, name and damage a test needs can be made on purpose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zip/entry.hpp"

namespace zip::testing {

using Bytes = std::vector<std::uint8_t>;

struct EntrySpec {
  std::string name;
  std::uint16_t method = static_cast<std::uint16_t>(Method::kStored);
  Bytes data = {};                       // the decompressed content
  std::optional<Bytes> compressed = {};  // stored as the entry's data instead of compressing `data`
  std::uint16_t flags = 0;
  std::uint8_t host_system = kHostUnix;
  std::uint32_t external_attributes = 0100644u << 16;
  std::optional<std::uint32_t> crc32 = {};  // recorded instead of the CRC-32 of `data`
  // The index of an earlier entry whose local header and data this one's directory record points
  // at; nothing of this entry is written outside the central directory.
  std::optional<std::size_t> same_data_as = {};
};

struct ArchiveOptions {
  bool zip64 = false;  // ZIP64 extra fields in every header, and the ZIP64 end records
  std::string comment = {};
};

Bytes make_zip(std::span<const EntrySpec> entries, const ArchiveOptions& options = {});

// `data` compressed as the method stores it in a zip entry (LZMA with its zip header, ending
// with an end marker: set flag bit 1 on such an entry, as with_method does).
Bytes compress(Method method, std::span<const std::uint8_t> data);

// An entry of `name` holding `data` compressed with `method`, flags set as the method needs.
EntrySpec with_method(Method method, std::string name, Bytes data);

std::uint16_t number(Method method);
Bytes bytes_of(std::string_view text);
// Deterministic, moderately compressible bytes (words of a small vocabulary with numbers).
Bytes sample_data(std::size_t size, std::uint32_t seed = 1);

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Bytes read_file(const std::filesystem::path& path);

}  // namespace zip::testing
