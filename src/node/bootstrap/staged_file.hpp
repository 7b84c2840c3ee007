// A file written under a temporary name in its destination folder and renamed over its final
// name only once it is complete, so that an interrupted or failed write leaves no file, neither
// an empty nor a partial one, under the final name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace node {

class StagedFile {
 public:
  // Creates a new empty file of an unused name in `folder` (permissions as for any new file).
  static std::expected<StagedFile, std::error_code> create(const std::filesystem::path& folder);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Removes the file unless it was committed.
  ~StagedFile();

  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes);

  // Closes the file and renames it to `target` in the same folder, replacing a file there. On
  // failure the staged file is removed.
  std::expected<void, std::error_code> commit(const std::filesystem::path& target);

  const std::filesystem::path& path() const { return path_; }

 private:
  StagedFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void discard();

  int fd_ = -1;
  std::filesystem::path path_;  // empty once committed or discarded
};

}  // namespace node
