#include "platform/shell/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Each test owns a runtime folder of its own.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mv-si-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST(SecondStartJson, RoundTripsAndRejectsOtherShapes) {
  const shell::SecondStart start{{"--flag", "with \"quote\"\n", "ünï"}, "/home/a b"};
  const auto json = shell::to_json(start);
  EXPECT_EQ(json, R"({"args":["--flag","with \"quote\"\n","ünï"],"cwd":"/home/a b"})");
  EXPECT_EQ(shell::to_json({{}, "/tmp"}), R"({"args":[],"cwd":"/tmp"})");
  EXPECT_EQ(shell::to_json({{"--x", "y z"}, "C:\\w"}), R"({"args":["--x","y z"],"cwd":"C:\\w"})");
  const auto back = shell::second_start_from_json(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, start.args);
  EXPECT_EQ(back->cwd, start.cwd);
  for (const char* bad : {"", "[]", R"({"args":[1],"cwd":""})", R"({"args":[]})", "{\"args\":["})
    EXPECT_FALSE(shell::second_start_from_json(bad)) << bad;
}

TEST_F(SingleInstanceTest, ALaterStartHandsItsArgumentsToTheFirst) {
  auto first = shell::SingleInstance::claim("mv.test", {{"first"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->role(), shell::SingleInstance::Role::first);
  std::optional<shell::SecondStart> received;
  first->listen([&](shell::SecondStart s) { received = std::move(s); });

  // The later start runs where a second process would: on a thread of its own.
  std::optional<std::expected<shell::SingleInstance, std::string>> second;
  std::thread starter([&] {
    second.emplace(shell::SingleInstance::claim("mv.test", {{"x", "y z"}, "/tmp"}));
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!received && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  starter.join();
  ASSERT_TRUE(second && *second) << (second ? second->error() : "not run");
  EXPECT_EQ((*second)->role(), shell::SingleInstance::Role::handed_over);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->args, (std::vector<std::string>{"x", "y z"}));
  EXPECT_EQ(received->cwd, "/tmp");
}

TEST_F(SingleInstanceTest, TheInstanceIsFreeAgainOnceTheFirstEnds) {
  {
    auto first = shell::SingleInstance::claim("mv.test", {{}, "/"});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->role(), shell::SingleInstance::Role::first);
  }
  // The socket file is left behind, as after a crash; the next start takes over all the same.
  auto next = shell::SingleInstance::claim("mv.test", {{}, "/"});
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->role(), shell::SingleInstance::Role::first);
}

}  // namespace
