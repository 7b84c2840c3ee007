#pragma once
// Child processes: a program run with arguments in a working folder, standard input closed,
// standard output and standard error captured, waited for with a time limit.
//
// run_process blocks the calling thread until the child exits or the limit passes, reading both
// pipes as data arrives so that a chatty child never stalls on a full pipe; callers on
// coroutine threads hand the call to a worker pool first. A child that outlives the limit is
// killed and reaped before the call returns: no child is ever left behind. Safe to call from
// many threads at once.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ProcessSpec {
  // A name without '/' is looked up on the search path (PATH); any other is used as it is.
  std::string program;
  std::vector<std::string> arguments;  // without the program itself
  // The child's working folder; empty: the caller's current folder.
  std::filesystem::path working_folder;
  std::chrono::milliseconds time_limit{60'000};
};

struct ProcessResult {
  int exit_code = -1;  // the code the child exited with; -1 when a signal ended it
  std::string standard_output;
  std::string standard_error;
};

enum class ProcessErrorKind {
  kStart,     // the program could not be started (missing, not executable, no pipes)
  kTimedOut,  // the child did not exit within the limit and was killed
};

struct ProcessError {
  ProcessErrorKind kind;
  std::string text;
};

namespace errors {
inline constexpr std::string_view kStartFailed = "host: cannot start ";
inline constexpr std::string_view kTimedOut = "host: the child did not exit in time: ";
}  // namespace errors

std::expected<ProcessResult, ProcessError> run_process(const ProcessSpec& spec);

}  // namespace host
