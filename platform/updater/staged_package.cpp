#include "platform/updater/staged_package.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace updater {
namespace {

std::string system_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::expected<MappedFile, std::string> MappedFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text("open " + path));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const std::string error = system_text("stat " + path);
    ::close(fd);
    return std::unexpected(error);
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) {
    ::close(fd);
    return MappedFile({});
  }
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  const std::string error = data == MAP_FAILED ? system_text("map " + path) : std::string();
  ::close(fd);  // the mapping stays valid without the descriptor
  if (data == MAP_FAILED) return std::unexpected(error);
  ::madvise(data, size, MADV_SEQUENTIAL);
  return MappedFile({static_cast<const std::uint8_t*>(data), size});
}

MappedFile::MappedFile(MappedFile&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}

MappedFile::~MappedFile() {
  if (!bytes_.empty()) ::munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
}

std::expected<StagedPackage, std::string> StagedPackage::create(const std::string& program) {
  std::string path = program + ".update-XXXXXX";
  // mkostemp creates the file with O_EXCL and mode 0600.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text("create " + program + ".update"));
  return StagedPackage(fd, std::move(path));
}

StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

StagedPackage::~StagedPackage() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::expected<void, std::string> StagedPackage::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(system_text("write " + path_));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> StagedPackage::seal(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) return std::unexpected(system_text("chmod " + path_));
  if (::fsync(fd_) != 0) return std::unexpected(system_text("fsync " + path_));
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return std::unexpected(system_text("close " + path_));
  return {};
}

std::expected<MappedFile, std::string> StagedPackage::map() const {
  return MappedFile::open(path_);
}

std::expected<void, std::string> StagedPackage::install_as(const std::string& program) {
  if (::rename(path_.c_str(), program.c_str()) != 0) {
    return std::unexpected(system_text("rename"));
  }
  path_.clear();
  return {};
}

}  // namespace updater
