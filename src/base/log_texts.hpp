#pragma once

// The texts the log writes about itself when it cannot write a line.

#include <string_view>

namespace base {

inline constexpr std::string_view kLogFileName = "marrowvale.log";
// Appended to the file's name for its one older file.
inline constexpr std::string_view kOlderLogSuffix = ".1";

// Each follows "[" + timestamp.
inline constexpr std::string_view kOpenFailed = "] CRITICAL: Failed to open log file";
inline constexpr std::string_view kWriteFailed = "] ERROR: Failed to write log: ";
// Written alone, followed by the operating system's message.
inline constexpr std::string_view kErrorWriteFailed = "Failed to write error to log file: ";

}  // namespace base
