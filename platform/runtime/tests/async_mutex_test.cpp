/*
 * Drives AsyncMutex with coroutines on a thread pool: many tasks contending for one lock, and
 * waiters aborted while the test's own thread holds it. That thread uses try_lock both to hold the
 * lock before the waiters start and to read the protected value at the end. Joining the tasks
 * first is what makes the last try_lock sure to find the lock free.
 */
#include "platform/runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <vector>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"

namespace runtime {
namespace {

using testing::run_blocking;

struct Counter {
  int value = 0;
  int inside = 0;
  int most_inside = 0;
};

// Reads, suspends, then writes: without mutual exclusion increments are lost.
boost::asio::awaitable<void> increment(AsyncMutex<Counter>& counter, int times) {
  for (int i = 0; i < times; ++i) {
    auto guard = co_await counter.lock();
    // The increment comes before the comparison, so a lone holder records 1 and two at once would
    // record 2.
    guard->most_inside = std::max(guard->most_inside, ++guard->inside);
    int seen = guard->value;
    // Gives up the thread with the guard still held; a task let in here would read the same value,
    // and one increment would be lost.
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
    guard->value = seen + 1;
    --guard->inside;
  }
}

TEST(AsyncMutex, HeldAcrossSuspensionByOneTaskAtATime) {
  ThreadPool pool(4);
  AsyncMutex<Counter> counter;
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 16; ++i) {
    tasks.push_back(spawn(pool.executor(), increment(counter, 200)));
  }
  for (auto& task : tasks) {
    EXPECT_EQ(run_blocking(pool, task.join()), TaskOutcome::kCompleted);
  }
  auto guard = counter.try_lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ((*guard)->value, 16 * 200);
  EXPECT_EQ((*guard)->most_inside, 1);
}

TEST(AsyncMutex, AbortedWaiterNeverTakesTheLock) {
  ThreadPool pool(2);
  AsyncMutex<int> cell(0);
  // Held in an optional so that reset() can release the lock at a chosen point.
  auto held = std::make_optional(*cell.try_lock());
  auto waiter = spawn(pool.executor(), [](AsyncMutex<int>& m) -> boost::asio::awaitable<void> {
    auto guard = co_await m.lock();
    *guard = 99;
  }(cell));
  // Time for the waiter to reach lock() and queue, so that abort() finds it suspended there.
  run_blocking(pool, sleep_for(std::chrono::milliseconds(10)));
  waiter.abort();
  EXPECT_EQ(run_blocking(pool, waiter.join()), TaskOutcome::kAborted);
  // Released only after the waiter has ended, so the lock was never free while it could still take
  // it.
  held.reset();
  auto again = cell.try_lock();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(**again, 0);
}

}  // namespace
}  // namespace runtime

namespace runtime {
namespace {

// Leaving from the front or the middle of the queue keeps the others waiting, in order.
TEST(AsyncMutex, AbortingOneOfSeveralWaitersKeepsTheRestInOrder) {
  ThreadPool pool(2);
  AsyncMutex<std::vector<int>> order;
  auto held = std::make_optional(*order.try_lock());
  std::vector<TaskHandle> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.push_back(
        spawn(pool.executor(),
              [](AsyncMutex<std::vector<int>>& m, int id) -> boost::asio::awaitable<void> {
                auto guard = co_await m.lock();
                guard->push_back(id);
              }(order, i)));
    run_blocking(pool, sleep_for(std::chrono::milliseconds(2)));  // queue them in order
  }
  // Task 0 leaves from the front and task 2 from between 1 and 3. Both have ended before the
  // release, so the lock passes to 1 and then to 3.
  waiters[0].abort();
  waiters[2].abort();
  EXPECT_EQ(run_blocking(pool, waiters[0].join()), TaskOutcome::kAborted);
  EXPECT_EQ(run_blocking(pool, waiters[2].join()), TaskOutcome::kAborted);
  held.reset();
  EXPECT_EQ(run_blocking(pool, waiters[1].join()), TaskOutcome::kCompleted);
  EXPECT_EQ(run_blocking(pool, waiters[3].join()), TaskOutcome::kCompleted);
  EXPECT_EQ(**order.try_lock(), (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace runtime
