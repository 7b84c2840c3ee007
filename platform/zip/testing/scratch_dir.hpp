// A fresh temporary folder for one test, removed with everything in it when the test ends, and
// the external tools (zip, python3, 7zz) that suites run to make archives.
#pragma once

#include <filesystem>
#include <string>

namespace zip::testing {

class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs `command` through the shell in `folder`; the exit status, 0 on success.
int run_in(const std::filesystem::path& folder, const std::string& command);

// Single-quotes `text` for the shell.
std::string shell_quote(const std::string& text);

}  // namespace zip::testing
