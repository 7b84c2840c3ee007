/*
 * Reads exact byte ranges from an open file or from memory. Both kinds of source check the range
 * against their size first, and then fill the whole buffer or return an error. A file source owns
 * its descriptor, hands it over when moved, and checks against the size that fstat gave at
 * opening, so a later change in length does not reach that check.
 */
#include "platform/zip/source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zip {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

// offset + length could wrap, so length is compared with what is left after offset: of 10 bytes,
// offset 8 leaves 2 and refuses length 3.
bool in_range(std::uint64_t offset, std::size_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace

std::expected<FileSource, std::error_code> FileSource::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved first, since close may change errno.
    auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  return FileSource(fd, static_cast<std::uint64_t>(info.st_size));
}

// -1 tells the destructor of the emptied source that it has nothing to close.
FileSource::FileSource(FileSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::error_code> FileSource::read_at(std::uint64_t offset,
                                                         std::span<std::uint8_t> out) const {
  if (!in_range(offset, out.size(), size_)) {
    return std::unexpected(std::make_error_code(std::errc::result_out_of_range));
  }
  // pread may return fewer bytes than asked for, so each round moves on past what it got.
  while (!out.empty()) {
    ssize_t got = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // The file shrank since it was opened.
    if (got == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    auto count = static_cast<std::size_t>(got);
    out = out.subspan(count);
    offset += count;
  }
  return {};
}

std::expected<void, std::error_code> MemorySource::read_at(std::uint64_t offset,
                                                           std::span<std::uint8_t> out) const {
  if (!in_range(offset, out.size(), bytes_.size())) {
    return std::unexpected(std::make_error_code(std::errc::result_out_of_range));
  }
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return {};
}

}  // namespace zip
