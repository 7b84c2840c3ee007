#include "platform/runtime/run_on.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/runtime/channel.hpp"
#include "platform/runtime/strand.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace runtime {
namespace {

bool running_in(const boost::asio::any_io_executor& strand) {
  if (const auto* io = strand.target<IoStrand>()) {
    return io->running_in_this_thread();
  }
  return strand.target<AnyStrand>()->running_in_this_thread();
}

struct StrandCase {
  const char* name;
  std::function<boost::asio::any_io_executor(ThreadPool&)> make;
};

const StrandCase kStrands[] = {
    {"strand over the pool's own executor",
     [](ThreadPool& pool) { return runtime::make_strand(pool.executor()); }},
    {"strand over an any_io_executor",
     [](ThreadPool& pool) -> boost::asio::any_io_executor { return AnyStrand(pool.executor()); }},
};

// The work runs on the executor given, and the caller goes on on its own strand, whichever kind
// each strand is (a waiter of either kind is resumed on its strand, never inline).
TEST(RunOn, RunsTheWorkThereAndResumesTheCallerOnItsOwnStrand) {
  ThreadPool pool(3);
  for (const auto& caller_kind : kStrands) {
    for (const auto& target_kind : kStrands) {
      SCOPED_TRACE(std::string(caller_kind.name) + " calling a " + target_kind.name);
      const auto caller = caller_kind.make(pool);
      const auto target = target_kind.make(pool);
      auto checked = boost::asio::co_spawn(
          caller,
          [](boost::asio::any_io_executor home,
             boost::asio::any_io_executor there) -> boost::asio::awaitable<std::pair<bool, bool>> {
            bool ran_there = false;
            std::function<void()> work = [&] {
              ran_there = running_in(there) && !running_in(home);
            };
            co_await run_on(there, std::move(work));
            co_return std::pair{ran_there, running_in(home)};
          }(caller, target),
          boost::asio::use_future);
      const auto [ran_there, back_home] = checked.get();
      EXPECT_TRUE(ran_there);
      EXPECT_TRUE(back_home);
    }
  }
}

TEST(RunOn, WhatTheWorkThrowsReachesTheCaller) {
  ThreadPool pool(2);
  const auto caller = runtime::make_strand(pool.executor());
  const auto target = runtime::make_strand(pool.executor());
  auto caught = boost::asio::co_spawn(
      caller,
      [](boost::asio::any_io_executor there) -> boost::asio::awaitable<std::string> {
        std::function<void()> work = [] { throw std::runtime_error("work failed"); };
        try {
          co_await run_on(there, std::move(work));
        } catch (const std::runtime_error& failure) {
          co_return failure.what();
        }
        co_return "nothing thrown";
      }(target),
      boost::asio::use_future);
  EXPECT_EQ(caught.get(), "work failed");
}

// A coroutine run on another strand answers its value there, or throws to the caller.
TEST(RunOnCoroutine, AnswersWhatTheCoroutineAnswersOrThrows) {
  ThreadPool pool(2);
  const auto target = runtime::make_strand(pool.executor());
  auto answer = [](boost::asio::any_io_executor there) -> boost::asio::awaitable<bool> {
    co_return running_in(there);
  }(target);
  EXPECT_TRUE(testing::run_blocking(pool, run_on(target, std::move(answer))));

  auto failing = []() -> boost::asio::awaitable<int> {
    throw std::runtime_error("work failed");
    co_return 0;
  }();
  auto caught = [](boost::asio::any_io_executor there,
                   boost::asio::awaitable<int> work) -> boost::asio::awaitable<std::string> {
    try {
      co_await run_on(there, std::move(work));
    } catch (const std::runtime_error& failure) {
      co_return failure.what();
    }
    co_return "nothing thrown";
  }(target, std::move(failing));
  EXPECT_EQ(testing::run_blocking(pool, std::move(caught)), "work failed");
}

// A coroutine that waits for `gate`, saying in `saw_abort` whether the wait was aborted.
boost::asio::awaitable<int> wait_for(Receiver<int> gate, std::shared_ptr<bool> saw_abort) {
  try {
    auto got = co_await gate.recv();
    co_return got.value_or(-1);
  } catch (const boost::system::system_error&) {
    *saw_abort = true;
    throw;
  }
}

// Aborting the caller aborts the coroutine's wait, and the caller ends aborted only once the
// coroutine has ended.
TEST(RunOnCoroutine, AnAbortOfTheCallerReachesTheCoroutine) {
  ThreadPool pool(2);
  const auto target = runtime::make_strand(pool.executor());
  auto [tx, rx] = make_channel<int>();
  auto saw_abort = std::make_shared<bool>(false);
  auto caller = spawn(pool.executor(),
                      [](boost::asio::any_io_executor there,
                         boost::asio::awaitable<int> work) -> boost::asio::awaitable<void> {
                        co_await run_on(there, std::move(work));
                      }(target, wait_for(std::move(rx), saw_abort)));
  caller.abort();
  EXPECT_EQ(testing::run_blocking(pool, caller.join()), TaskOutcome::kAborted);
  EXPECT_TRUE(*saw_abort);
}

// Aborts that race the coroutine's own end, hundreds of times: whichever comes first, the caller
// ends (completed or aborted) and nothing touches what the other side has freed. co_spawn onto the
// strand in place of run_on fails this under the address sanitizer.
TEST(RunOnCoroutine, AbortsRacingTheEndOfTheCoroutineAreSafe) {
  ThreadPool pool(4);
  const auto target = runtime::make_strand(pool.executor());
  int completed = 0;
  for (int round = 0; round < 500; ++round) {
    auto [tx, rx] = make_channel<int>();
    auto caller = spawn(pool.executor(),
                        [](boost::asio::any_io_executor there,
                           boost::asio::awaitable<int> work) -> boost::asio::awaitable<void> {
                          co_await run_on(there, std::move(work));
                        }(target, wait_for(std::move(rx), std::make_shared<bool>(false))));
    (void)tx.send(round);
    caller.abort();
    const auto outcome = testing::run_blocking(pool, caller.join());
    ASSERT_NE(outcome, TaskOutcome::kFailed) << "round " << round;
    completed += outcome == TaskOutcome::kCompleted ? 1 : 0;
  }
  RecordProperty("completed_before_the_abort", completed);
}

}  // namespace
}  // namespace runtime
