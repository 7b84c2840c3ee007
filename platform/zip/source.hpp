// Where the reader takes an archive's bytes from: random access by offset, so the central
// directory at the end and each entry's data can be read without holding the archive.
//
// Thread safety: read_at is const and keeps no position, so several entries may be read from
// one source at the same time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace zip {

class Source {
 public:
  virtual ~Source() = default;

  virtual std::uint64_t size() const = 0;

  // Fills `out` with the bytes at [offset, offset + out.size()); a range reaching past size() is
  // an error.
  virtual std::expected<void, std::error_code> read_at(std::uint64_t offset,
                                                       std::span<std::uint8_t> out) const = 0;
};

// A file opened for reading; its size is taken once, when it is opened.
class FileSource final : public Source {
 public:
  static std::expected<FileSource, std::error_code> open(const std::filesystem::path& path);

  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&& other) noexcept;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  std::uint64_t size() const override { return size_; }
  std::expected<void, std::error_code> read_at(std::uint64_t offset,
                                               std::span<std::uint8_t> out) const override;

 private:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Bytes in memory that outlive the source (tests, fuzzing).
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_.size(); }
  std::expected<void, std::error_code> read_at(std::uint64_t offset,
                                               std::span<std::uint8_t> out) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace zip
