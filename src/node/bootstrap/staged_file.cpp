/*
 * Stages output through a POSIX descriptor: create opens a fresh hidden file, write adds to it,
 * and commit closes it and renames it over the target. fd_ and path_ record what is still owned,
 * with -1 and an empty path for nothing, so discard can run on commit's failure and again in the
 * destructor without closing or unlinking twice.
 */
#include "src/node/bootstrap/staged_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

namespace node {
namespace {

// Call this straight after the failing call, before anything else can overwrite errno.
std::error_code last_error() {
  return {errno, std::system_category()};
}

// A name no entry of a dump uses: hidden, and without the ending of a collection file.
std::string staged_name() {
  static std::atomic<unsigned> counter{0};
  return ".zipp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
}

}  // namespace

std::expected<StagedFile, std::error_code> StagedFile::create(const std::filesystem::path& folder) {
  // O_EXCL refuses a name already present, such as one left by an earlier process with the same
  // id; the next round takes the next counter value.
  for (;;) {
    std::filesystem::path path = folder / staged_name();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return StagedFile(fd, std::move(path));
    if (errno != EEXIST) return std::unexpected(last_error());
  }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

StagedFile::~StagedFile() {
  discard();
}

void StagedFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

std::expected<void, std::error_code> StagedFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // write may take fewer bytes than offered, so the loop goes on with the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::error_code> StagedFile::commit(const std::filesystem::path& target) {
  // The descriptor is given up before close, so discard cannot close it a second time if close or
  // rename fails.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 || ::rename(path_.c_str(), target.c_str()) != 0) {
    // Saved before discard, whose unlink may change errno.
    auto error = last_error();
    discard();
    return std::unexpected(error);
  }
  path_.clear();
  return {};
}

}  // namespace node
