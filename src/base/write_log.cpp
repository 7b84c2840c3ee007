#include "src/base/write_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "src/base/log_texts.hpp"

namespace base {
namespace {

// Writes all of `text`, resuming after short writes; answers 0 or the errno that stopped it.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::string reason(int error) {
  char buffer[256];
  // The GNU form: answers a pointer to the text, which need not be the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

void to_stderr(const std::string& line) {
  write_all(STDERR_FILENO, line);
}

std::mutex last_mutex;
std::string last;  // guarded by last_mutex

// Held for the whole of a write_log call after `last` is set (never both at once): one caller at
// a time looks at the file's size and rotates it.
std::mutex file_mutex;

// Closes on every path out of write_log.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

std::filesystem::path& chosen_log_path() {
  static std::filesystem::path path{std::string(kLogFileName)};
  return path;
}

std::uint64_t& chosen_max_bytes() {
  static std::uint64_t max_bytes = kLogMaxBytes;
  return max_bytes;
}

int open_log() {
  return ::open(log_file_path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Whether `line` would take the open file past the limit; a file with nothing in it yet takes
// any line.
bool would_overflow(int fd, std::size_t line) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
    return false;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  return size + line > chosen_max_bytes();
}

}  // namespace

void use_log_folder(const std::filesystem::path& folder, std::uint64_t max_bytes) {
  chosen_log_path() = folder / std::string(kLogFileName);
  chosen_max_bytes() = max_bytes;
}

const std::filesystem::path& log_file_path() {
  return chosen_log_path();
}

std::filesystem::path older_log_file_path() {
  std::filesystem::path older = log_file_path();
  older += std::string(kOlderLogSuffix);
  return older;
}

std::string log_timestamp(std::chrono::system_clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(since_epoch - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  localtime_r(&whole, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
  return std::string(text, length) + fraction;
}

std::string last_message() {
  std::lock_guard lock(last_mutex);
  return last;
}

void write_log(std::string_view message) {
  {
    std::lock_guard lock(last_mutex);
    last.assign(message);
  }
  const std::string stamp = "[" + log_timestamp(std::chrono::system_clock::now());
  std::string line = stamp + "] ";
  line.append(message);
  line.push_back('\n');
  std::lock_guard one_writer(file_mutex);
  FileDescriptor file{open_log()};
  if (file.fd >= 0 && would_overflow(file.fd, line.size())) {
    ::close(file.fd);
    // Should the move fail, the line still goes into the full file: a log line is never lost
    // for the limit.
    std::error_code ignored;
    std::filesystem::rename(log_file_path(), older_log_file_path(), ignored);
    file.fd = open_log();
  }
  if (file.fd < 0) {
    to_stderr(stamp + std::string(kOpenFailed) + "\n");
    return;
  }
  const int failed = write_all(file.fd, line);
  if (failed == 0) {
    return;
  }
  const int also_failed =
      write_all(file.fd, stamp + std::string(kWriteFailed) + reason(failed) + "\n");
  if (also_failed != 0) {
    to_stderr(std::string(kErrorWriteFailed) + reason(also_failed) + "\n");
  }
}

}  // namespace base
