#pragma once

// The diagnostic log: one timestamped line per call, appended to "marrowvale.log" in the
// node's working folder (use_log_folder; until a program names one, the current directory).
//
// write_log may be called from any thread at any time and never reports a failure: it opens the
// file (creating it), appends "[" + log_timestamp(now) + "] " + message + "\n" in one write, and
// closes it, so the line is in the file when the call returns and the lines of simultaneous
// callers never interleave. The message's bytes are written as they are, line feeds included.
// When the file cannot be opened, "[<timestamp>] CRITICAL: Failed to open log file" goes to
// standard error and the message is lost. When the write fails, "[<timestamp>] ERROR: Failed to
// write log: <reason>" is appended instead; when that fails too, "Failed to write error to log
// file: <reason>" goes to standard error. The file is never truncated.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// Puts the log into `folder` for the rest of the process. A program calls it once at start-up,
// before any other thread can log: the path is read by every write_log without a lock.
void use_log_folder(const std::filesystem::path& folder);
// Where write_log appends: "marrowvale.log" in the folder of use_log_folder.
const std::filesystem::path& log_file_path();

void write_log(std::string_view message);

// The message of the latest write_log call of this process, whether or not it reached the file
// (empty before the first). A fault that ends the process logs its reason last, so this is what
// a window shows the person before it closes.
std::string last_message();

// The local wall-clock time as "YYYY-MM-DD HH:MM:SS.mmm": milliseconds truncated, not rounded;
// no zone designation.
std::string log_timestamp(std::chrono::system_clock::time_point when);

}  // namespace base
