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
    guard->most_inside = std::max(guard->most_inside, ++guard->inside);
    int seen = guard->value;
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
  auto held = std::make_optional(*cell.try_lock());
  auto waiter = spawn(pool.executor(), [](AsyncMutex<int>& m) -> boost::asio::awaitable<void> {
    auto guard = co_await m.lock();
    *guard = 99;
  }(cell));
  run_blocking(pool, sleep_for(std::chrono::milliseconds(10)));
  waiter.abort();
  EXPECT_EQ(run_blocking(pool, waiter.join()), TaskOutcome::kAborted);
  held.reset();
  auto again = cell.try_lock();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(**again, 0);
}

}  // namespace
}  // namespace runtime
