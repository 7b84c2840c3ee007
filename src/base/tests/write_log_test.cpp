#include "src/base/write_log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/base/log_texts.hpp"

namespace base {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(LogTimestamp, LocalTimeWithTruncatedMilliseconds) {
  const sys_days june_12{year{2025} / 6 / 12};
  const sys_days new_year{year{2024} / 12 / 31};
  const struct {
    const char* zone;
    system_clock::time_point when;
    const char* expected;
  } cases[] = {
      {"UTC0", june_12 + 9h + 5min + 7'045'600us, "2025-06-12 09:05:07.045"},
      {"UTC0", june_12 + 9h + 5min + 7'999'999us, "2025-06-12 09:05:07.999"},
      {"UTC0", june_12, "2025-06-12 00:00:00.000"},
      // Two hours east of UTC: the local clock is past midnight, into the next year.
      {"EET-2", new_year + 23h + 30min + 1ms, "2025-01-01 01:30:00.001"},
      {"EST5", june_12 + 3h, "2025-06-11 22:00:00.000"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(log_timestamp(c.when), c.expected) << c.zone;
  }
  unsetenv("TZ");
  tzset();
}

// Runs each test in a fresh directory of its own, the log's relative path resolving there.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("mv_log_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    use_log_folder({});
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  static std::string contents() {
    std::ifstream in{std::string(kLogFileName), std::ios::binary};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The file's text with every "[YYYY-MM-DD HH:MM:SS.mmm] " replaced by "[] ", after checking
  // that each stamp has that shape.
  static std::string without_stamps(std::string text) {
    std::string out;
    std::size_t at = 0;
    while ((at = text.find('[')) != std::string::npos) {
      std::string shape = text.substr(at, 26);
      for (char& c : shape) {
        c = std::isdigit(static_cast<unsigned char>(c)) != 0 ? '9' : c;
      }
      EXPECT_EQ(shape, "[9999-99-99 99:99:99.999] ");
      out += text.substr(0, at) + "[] ";
      text.erase(0, at + 26);
    }
    return out + text;
  }

  std::filesystem::path dir_;

 private:
  std::filesystem::path previous_;
};

TEST_F(LogFile, AppendsOneStampedLinePerCall) {
  // Existing content stays; the first call would create the file.
  std::ofstream{std::string(kLogFileName)} << "earlier\n";
  for (const char* message : {"It's our turn in response", "", "first\nsecond", "Grüße ✓"}) {
    write_log(message);
  }
  EXPECT_EQ(without_stamps(contents()),
            "earlier\n[] It's our turn in response\n[] \n[] first\nsecond\n[] Grüße ✓\n");
}

// A program names its working folder once; from then on the process's current folder no longer
// decides where the lines go.
TEST_F(LogFile, LinesGoToTheChosenFolderWhereverTheProcessIs) {
  const auto chosen = dir_ / "work";
  std::filesystem::create_directories(chosen);
  use_log_folder(chosen);
  EXPECT_EQ(log_file_path(), chosen / kLogFileName);
  write_log("into the working folder");
  use_log_folder({});
  EXPECT_FALSE(std::filesystem::exists(kLogFileName));
  std::ifstream in(chosen / kLogFileName);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(without_stamps(text.str()), "[] into the working folder\n");
  EXPECT_EQ(log_file_path(), std::filesystem::path(kLogFileName));
}

// A peer that makes the node log fast fills at most two files of the limit: the newest lines in
// the log, the ones just before them in its one older file, nothing older kept.
TEST_F(LogFile, PastItsLimitTheLogMovesIntoOneOlderFile) {
  constexpr std::uint64_t kLimit = 1'000;
  use_log_folder(dir_, kLimit);
  const auto file_text = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const auto numbers = [&](const std::filesystem::path& path) {
    std::vector<int> seen;
    std::istringstream lines(without_stamps(file_text(path)));
    for (std::string line; std::getline(lines, line);) seen.push_back(std::stoi(line.substr(11)));
    return seen;
  };
  for (int i = 0; i < 500; ++i) write_log("line no " + std::to_string(i));

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"marrowvale.log", "marrowvale.log.1"}));
  EXPECT_LE(std::filesystem::file_size(log_file_path()), kLimit);
  EXPECT_LE(std::filesystem::file_size(older_log_file_path()), kLimit);
  EXPECT_GT(std::filesystem::file_size(older_log_file_path()), kLimit - 60);
  const std::vector<int> newer = numbers(log_file_path());
  const std::vector<int> older = numbers(older_log_file_path());
  ASSERT_FALSE(newer.empty());
  ASSERT_FALSE(older.empty());
  EXPECT_EQ(newer.back(), 499);
  EXPECT_EQ(older.back() + 1, newer.front());  // nothing lost between the two

  // A line longer than the limit is not cut: it takes a file of its own.
  const std::string huge(3 * kLimit, 'h');
  write_log(huge);
  EXPECT_EQ(without_stamps(file_text(log_file_path())), "[] " + huge + "\n");
  EXPECT_EQ(numbers(older_log_file_path()), newer);
}

TEST_F(LogFile, CreatesTheFileAgainAfterItWasDeleted) {
  write_log("one");
  std::filesystem::remove(kLogFileName);
  write_log("two");
  EXPECT_EQ(without_stamps(contents()), "[] two\n");
}

TEST_F(LogFile, SimultaneousCallersNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        write_log(std::to_string(t) + payload);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::istringstream lines(without_stamps(contents()));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_EQ(line.size(), 3 + 1 + payload.size()) << line;
    EXPECT_EQ(line.substr(4), payload);
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogFile, UnopenableFileGoesToStandardError) {
  const struct {
    const char* name;
    void (*prepare)(const std::filesystem::path& dir);
  } cases[] = {
      {"the name is a folder",
       [](const std::filesystem::path&) { std::filesystem::create_directory(kLogFileName); }},
      // Even root cannot create a file in a directory that no longer exists.
      {"the current directory is gone",
       [](const std::filesystem::path& dir) { std::filesystem::remove_all(dir); }},
  };
  for (const auto& c : cases) {
    c.prepare(dir_);
    ::testing::internal::CaptureStderr();
    write_log("lost");
    write_log("lost too");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(without_stamps(errors),
              "[] CRITICAL: Failed to open log file\n"
              "[] CRITICAL: Failed to open log file\n")
        << c.name;
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    std::filesystem::remove_all(kLogFileName);
  }
}

TEST_F(LogFile, FailedWriteAndFailedErrorLineReachStandardError) {
  // Opening succeeds and every write fails with "No space left on device".
  std::filesystem::create_symlink("/dev/full", kLogFileName);
  ::testing::internal::CaptureStderr();
  write_log("message");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string(kErrorWriteFailed) + "No space left on device\n");
}

}  // namespace
}  // namespace base
