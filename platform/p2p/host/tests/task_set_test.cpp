#include "platform/p2p/host/task_set.hpp"

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/tests/run_blocking.hpp"

namespace p2p {
namespace {

using runtime::testing::run_blocking;

Awaitable<void> ends_at_once() {
  co_return;
}

Awaitable<void> waits_an_hour() {
  co_await runtime::sleep_for(std::chrono::hours(1));
}

TEST(TaskSet, HoldsOnlyTasksStillRunningAndAbortsThemTogether) {
  runtime::ThreadPool pool(2);
  const auto strand = boost::asio::make_strand(pool.executor());
  TaskSet tasks;
  std::vector<runtime::TaskHandle> ended;
  for (int i = 0; i < 100; ++i) {
    ended.push_back(tasks.spawn(strand, ends_at_once()));
  }
  for (const auto& task : ended) {
    run_blocking(pool, task.join());
  }
  const runtime::TaskHandle running = tasks.spawn(strand, waits_an_hour());
  EXPECT_EQ(tasks.size(), 1u);

  run_blocking(pool, tasks.abort_and_join());
  EXPECT_TRUE(running.is_finished());
  EXPECT_EQ(tasks.size(), 0u);
}

}  // namespace
}  // namespace p2p
