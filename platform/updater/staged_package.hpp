#pragma once
// The package of one download, staged beside the program file under a name of its own.
//
// create() makes a new file "<program>.update-XXXXXX" exclusively (never an existing file or
// link, so that two downloads never share one); write() appends to it; seal() gives it its final
// permissions, flushes it to disk and closes it; map() then reads it back through a read-only
// mapping, so that what is verified is what lies on disk; install_as() renames it over the
// program. Until it is installed, the file is removed when the StagedPackage goes.
//
// Thread safety: one StagedPackage belongs to one thread.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace updater {

// A read-only mapping of a whole file; the empty view for an empty file.
class MappedFile {
 public:
  static std::expected<MappedFile, std::string> open(const std::string& path);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  explicit MappedFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::span<const std::uint8_t> bytes_;
};

class StagedPackage {
 public:
  static std::expected<StagedPackage, std::string> create(const std::string& program);
  StagedPackage(StagedPackage&& other) noexcept;
  StagedPackage& operator=(StagedPackage&&) = delete;
  StagedPackage(const StagedPackage&) = delete;
  StagedPackage& operator=(const StagedPackage&) = delete;
  ~StagedPackage();

  const std::string& path() const { return path_; }

  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  // Permissions `mode`, flushed and closed; nothing may be written afterwards.
  std::expected<void, std::string> seal(mode_t mode);
  // The sealed file as it lies on disk.
  std::expected<MappedFile, std::string> map() const;
  std::expected<void, std::string> install_as(const std::string& program);

 private:
  StagedPackage(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;  // empty once installed
};

}  // namespace updater
