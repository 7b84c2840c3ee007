/*
 * Tests three parts of the program's start. Work handed to a thread of its own must run under the
 * given name with at least the given stack, and a throw inside it must come back as a failure
 * value. A context build that throws must become an exit code of the run, and the second
 * instance's line must escape its arguments.
 */
#include "src/app/run.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "src/app/context_thread.hpp"

namespace {

TEST(ContextThread, RunsTheWorkOnAnEightMebibyteStack) {
  const auto result =
      app::run_on_own_thread<std::size_t>("context-build", app::kContextStackBytes, [] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        std::size_t size = 0;
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        // The size is returned only when the thread carries the given name, otherwise 0, so the
        // one comparison below checks name and stack together.
        return std::string(name) == "context-build" ? size : 0;
      });
  ASSERT_TRUE(result);
  EXPECT_GE(*result, app::kContextStackBytes);
}

TEST(ContextThread, AThrowingBuildIsAFailureNotACrash) {
  const auto result =
      app::run_on_own_thread<int>("context-build", app::kContextStackBytes,
                                  []() -> int { throw std::runtime_error("bad constant"); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, app::ThreadFailure::Kind::panicked);
  EXPECT_EQ(result.error().message, "bad constant");
}

TEST(Run, AFailedContextBuildEndsTheStartWithCode101) {
  class FailingBuild final : public app::RunHooks {
   public:
    app::ApplicationContext build_context() const override {
      throw std::invalid_argument("called `Result::unwrap()` on an `Err` value: x");
    }
  };
  char program[] = "marrowvale";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(app::run(1, argv, FailingBuild()), 101);
}

TEST(SecondInstanceLine, WritesTheArgumentsInDebugForm) {
  EXPECT_EQ(app::second_instance_line("Marrowvale", {}, "/"), "Marrowvale, [], /");
  // The expected text is a raw string: its backslashes are literal, so the newline must come out
  // as a backslash and an n, and the byte 1 in braces without leading zeros.
  EXPECT_EQ(app::second_instance_line("Marrowvale",
                                      {"/usr/bin/marrowvale", "a \"b\"", "c\\d\ne\x01"}, "/home/u"),
            R"(Marrowvale, ["/usr/bin/marrowvale", "a \"b\"", "c\\d\ne\u{1}"], /home/u)");
}

}  // namespace
