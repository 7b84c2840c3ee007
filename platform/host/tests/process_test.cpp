// Child processes over /bin/sh: exit codes, both outputs kept apart, output larger than a pipe
// holds, the working folder, a program that cannot start, and a child that outlives its limit.

#include "platform/host/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

host::ProcessSpec shell(std::string script,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return {"sh", {"-c", std::move(script)}, {}, limit};
}

TEST(RunProcess, KeepsExitCodeAndBothOutputsApart) {
  struct Case {
    std::string script;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"printf out; printf err >&2", 0, "out", "err"},
      {"printf only-err >&2; exit 3", 3, "", "only-err"},
      {"kill -9 $$", -1, "", ""},
      {"read line; printf \"[$line]\"", 0, "[]", ""},  // standard input is closed
  };
  for (const Case& c : cases) {
    auto result = host::run_process(shell(c.script));
    ASSERT_TRUE(result) << c.script << ": " << result.error().text;
    EXPECT_EQ(result->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(result->standard_output, c.out) << c.script;
    EXPECT_EQ(result->standard_error, c.err) << c.script;
  }
}

TEST(RunProcess, ReadsMoreThanAPipeHoldsOnBothStreams) {
  // 1 MiB on each stream, interleaved: a reader of one stream at a time would deadlock.
  auto result = host::run_process(
      shell("i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2; "
            "i=$((i+1)); done"));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->standard_output.size(), 1u << 20);
  EXPECT_EQ(result->standard_error.size(), 1u << 20);
}

TEST(RunProcess, RunsInTheWorkingFolder) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("mv_host_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  host::ProcessSpec spec = shell("pwd");
  spec.working_folder = folder;
  auto result = host::run_process(spec);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->standard_output, std::filesystem::canonical(folder.parent_path()).string() +
                                         "/" + folder.filename().string() + "\n");
}

TEST(RunProcess, AProgramThatCannotStartIsAStartError) {
  for (const std::string program : {"mv-no-such-program", "/nonexistent/mv-program"}) {
    auto result = host::run_process({program, {}, {}, std::chrono::seconds(5)});
    ASSERT_FALSE(result) << program;
    EXPECT_EQ(result.error().kind, host::ProcessErrorKind::kStart);
    EXPECT_TRUE(result.error().text.starts_with(host::errors::kStartFailed));
  }
}

TEST(RunProcess, AChildPastItsLimitIsKilledAndReaped) {
  const auto pid_file =
      std::filesystem::temp_directory_path() / ("mv_host_pid_" + std::to_string(getpid()));
  auto result = host::run_process(
      shell("echo $$ > " + pid_file.string() + "; exec sleep 600", std::chrono::milliseconds(300)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, host::ProcessErrorKind::kTimedOut);
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  std::filesystem::remove(pid_file);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);  // gone, not even a zombie
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
