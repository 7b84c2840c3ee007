#pragma once

// The diagnostic log: one timestamped line per call, appended to "marrowvale.log" in the
// process's current directory.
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
#include <string>
#include <string_view>

namespace logging {

void write_log(std::string_view message);

// The message of the latest write_log call of this process, whether or not it reached the file
// (empty before the first). A fault that ends the process logs its reason last, so this is what
// a window shows the person before it closes.
std::string last_message();

// The local wall-clock time as "YYYY-MM-DD HH:MM:SS.mmm": milliseconds truncated, not rounded;
// no zone designation.
std::string log_timestamp(std::chrono::system_clock::time_point when);

}  // namespace logging
