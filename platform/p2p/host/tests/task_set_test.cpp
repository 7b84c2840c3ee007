/*
 * Runs a TaskSet on a two-thread pool and checks that it forgets tasks as they end and that its
 * two ways of emptying differ. abort_and_join cuts a task short, while join_all suspends until the
 * task has ended by itself.
 */
#include "platform/p2p/host/task_set.hpp"

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>

#include "platform/runtime/channel.hpp"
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
  // All 100 earlier tasks were joined first, so of the 101 spawned only this one still runs and
  // the size is 1; a set that kept ended tasks would report 101.
  const runtime::TaskHandle running = tasks.spawn(strand, waits_an_hour());
  EXPECT_EQ(tasks.size(), 1u);

  run_blocking(pool, tasks.abort_and_join());
  EXPECT_TRUE(running.is_finished());
  EXPECT_EQ(tasks.size(), 0u);
}

// join_all lets each task run to its own end: the set waits here until its task is answered.
TEST(TaskSet, JoinAllWaitsForEveryTaskWithoutAbortingIt) {
  runtime::ThreadPool pool(2);
  const auto strand = boost::asio::make_strand(pool.executor());
  auto [tx, rx] = runtime::make_channel<int>();
  TaskSet tasks;
  // The receiver is a parameter, not a capture: parameters move into the coroutine frame, while
  // captures would die with the temporary lambda at the end of this statement.
  const runtime::TaskHandle waiting =
      tasks.spawn(strand, [](runtime::Receiver<int> values) -> Awaitable<void> {
        EXPECT_EQ(co_await values.recv(), 7);
      }(std::move(rx)));
  const runtime::TaskHandle joining = runtime::spawn(strand, tasks.join_all());
  EXPECT_FALSE(joining.is_finished());
  ASSERT_TRUE(tx.send(7));
  EXPECT_EQ(run_blocking(pool, joining.join()), runtime::TaskOutcome::kCompleted);
  EXPECT_EQ(run_blocking(pool, waiting.join()), runtime::TaskOutcome::kCompleted);
  EXPECT_EQ(tasks.size(), 0u);
}

}  // namespace
}  // namespace p2p
