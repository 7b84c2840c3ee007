#pragma once
// For suites of the dump's file work, which uses the process's current folder: a scratch folder
// made the current folder, with a folder of programs put in front of the search path (or the
// search path set to it alone). When it goes, the current folder and the search path are as
// before and the scratch folder is removed.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace node::testing {

class ScratchWorkingFolder {
 public:
  enum class SearchPath { kPrepend, kOnly };

  ScratchWorkingFolder(std::string_view prefix, const std::filesystem::path& programs,
                       SearchPath mode = SearchPath::kPrepend)
      : path_(std::filesystem::temp_directory_path() /
              (std::string(prefix) + std::to_string(::getpid()))),
        old_cwd_(std::filesystem::current_path()),
        old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
    const std::string front = programs.string();
    ::setenv("PATH", (mode == SearchPath::kOnly ? front : front + ":" + old_path_).c_str(), 1);
  }
  ~ScratchWorkingFolder() {
    ::setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::current_path(old_cwd_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchWorkingFolder(const ScratchWorkingFolder&) = delete;
  ScratchWorkingFolder& operator=(const ScratchWorkingFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_cwd_;
  std::string old_path_;
};

}  // namespace node::testing
