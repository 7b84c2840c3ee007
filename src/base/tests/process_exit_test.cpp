// A failure that escapes a task ends the program through the way out it is given, after its log
// line, so that a program which shows a fatal end's reason can show this one too.

#include "src/base/process_exit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

#include "src/base/write_log.hpp"

namespace base {
namespace {

TEST(EndAfterTaskFailure, LogsTheFailureThenEndsWithCodeOne) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("mvtest_task_failure_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  use_log_folder(folder);
  struct Case {
    const char* name;
    std::exception_ptr failure;
    std::string logged;
  };
  const Case cases[] = {
      {"a standard exception", std::make_exception_ptr(std::runtime_error("boom")),
       "Task failed: boom"},
      {"anything else", std::make_exception_ptr(7), "Task failed: unknown failure"},
  };
  for (const Case& c : cases) {
    std::vector<int> ended;
    end_after_task_failure(c.failure, [&](int code) { ended.push_back(code); });
    EXPECT_EQ(last_message(), c.logged) << c.name;
    EXPECT_EQ(ended, std::vector<int>{1}) << c.name;
  }
  use_log_folder({});
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace base
