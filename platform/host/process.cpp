#include "platform/host/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace host {
namespace {

// A file descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

std::expected<Pipe, std::string> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  Pipe pipe{Fd(ends[0]), Fd(ends[1])};
  ::fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK);
  return pipe;
}

// The started child: killed and reaped when it goes unless it was reaped already.
class Child {
 public:
  Child(pid_t pid, Fd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap();
    }
  }
  int pidfd() const { return pidfd_.get(); }
  // Waits for the exited child; answers its exit code, -1 after a signal.
  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_;
  Fd pidfd_;
};

// Reads what is there; answers false at the end of the stream.
bool drain(Fd& fd, std::string& into) {
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got > 0) {
      into.append(buffer.data(), static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    fd.reset();
    return false;
  }
}

ProcessError start_error(const ProcessSpec& spec, const std::string& why) {
  return {ProcessErrorKind::kStart, std::string(errors::kStartFailed) + spec.program + ": " + why};
}

// Closes the spawn's file actions however the start ends.
struct FileActions {
  posix_spawn_file_actions_t actions{};
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

std::expected<ProcessResult, ProcessError> run_process(const ProcessSpec& spec) {
  const auto deadline = std::chrono::steady_clock::now() + spec.time_limit;
  auto out = make_pipe();
  auto err = make_pipe();
  if (!out || !err) return std::unexpected(start_error(spec, out ? err.error() : out.error()));

  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, out->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files.actions, err->write.get(), STDERR_FILENO);
  const std::string folder = spec.working_folder.string();
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&files.actions, folder.c_str());

  std::vector<std::string> words{spec.program};
  words.insert(words.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int started = spec.program.find('/') == std::string::npos
                          ? ::posix_spawnp(&pid, spec.program.c_str(), &files.actions, nullptr,
                                           argv.data(), environ)
                          : ::posix_spawn(&pid, spec.program.c_str(), &files.actions, nullptr,
                                          argv.data(), environ);
  if (started != 0) return std::unexpected(start_error(spec, std::strerror(started)));
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  Child child(pid, std::move(pidfd));
  if (child.pidfd() < 0) return std::unexpected(start_error(spec, std::strerror(errno)));
  out->write.reset();
  err->write.reset();

  ProcessResult result;
  for (;;) {
    std::array<pollfd, 3> watched{
        {{child.pidfd(), POLLIN, 0}, {out->read.get(), POLLIN, 0}, {err->read.get(), POLLIN, 0}}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::unexpected(
          ProcessError{ProcessErrorKind::kTimedOut, std::string(errors::kTimedOut) + spec.program});
    }
    // A closed pipe's entry is -1, which poll skips.
    if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0 &&
        errno != EINTR) {
      return std::unexpected(start_error(spec, std::strerror(errno)));
    }
    if (watched[1].revents != 0) drain(out->read, result.standard_output);
    if (watched[2].revents != 0) drain(err->read, result.standard_error);
    if (watched[0].revents != 0) {
      result.exit_code = child.reap();
      // What the child wrote before it ended; a grandchild holding the pipes is not waited for.
      if (out->read.get() >= 0) drain(out->read, result.standard_output);
      if (err->read.get() >= 0) drain(err->read, result.standard_error);
      return result;
    }
  }
}

}  // namespace host
