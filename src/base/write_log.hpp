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
//
// The log is bounded on disk: a line that would take the file past its limit (use_log_folder)
// first moves the file to "marrowvale.log.1", replacing the one there, and starts a new file, so
// the log never takes more than two files of about the limit each (a single line longer than the
// limit still goes whole into a file of its own). Callers from many threads are serialised, so
// one of them rotates and the others write on into the new file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// The size past which the log moves to its one older file, unless a program sets another.
inline constexpr std::uint64_t kLogMaxBytes = 32ull << 20;

// Puts the log into `folder`, each of its two files at most `max_bytes` long (REQUIRES: above
// 0), for the rest of the process. A program calls it once at start-up, before any other thread
// can log: the path is read by every write_log without a lock.
void use_log_folder(const std::filesystem::path& folder, std::uint64_t max_bytes = kLogMaxBytes);
// Where write_log appends: "marrowvale.log" in the folder of use_log_folder.
const std::filesystem::path& log_file_path();
// Where the log's older lines go once the file reaches its limit: "marrowvale.log.1" beside it.
std::filesystem::path older_log_file_path();

void write_log(std::string_view message);

// The message of the latest write_log call of this process, whether or not it reached the file
// (empty before the first). A fault that ends the process logs its reason last, so this is what
// a window shows the person before it closes.
std::string last_message();

// The local wall-clock time as "YYYY-MM-DD HH:MM:SS.mmm": milliseconds truncated, not rounded;
// no zone designation.
std::string log_timestamp(std::chrono::system_clock::time_point when);

}  // namespace base
