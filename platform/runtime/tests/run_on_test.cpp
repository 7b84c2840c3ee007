#include "platform/runtime/run_on.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/runtime/strand.hpp"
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

}  // namespace
}  // namespace runtime
