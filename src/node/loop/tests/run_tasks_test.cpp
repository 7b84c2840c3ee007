/*
 * Ends a RunTasks while one coroutine is suspended on a channel that never delivers, then spawns
 * another. The first coroutine notes from inside its own unwinding whether the stop had been
 * requested by then, which pins the order of the two.
 */
#include "src/node/loop/run_tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stop_token>

#include "platform/runtime/channel.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace node {
namespace {

// A run's end aborts a task wherever it waits and returns only once it has ended; the run's end
// is requested before, and a task started afterwards never runs.
TEST(RunTasks, EndAbortsEveryTaskWaitsForItAndRefusesLaterOnes) {
  runtime::ThreadPool pool{2};
  RunTasks tasks;
  // The sender is kept to the end of the test: with it gone, recv() would return and the task
  // could finish without being aborted.
  auto [never, waited_on] = runtime::make_channel<int>();
  auto ended_seen = std::make_shared<std::atomic<bool>>(false);
  const std::stop_token ended = tasks.run_ended();
  // What the coroutine needs comes in as parameters, which are kept in its frame; captures would
  // die with the temporary lambda.
  const runtime::TaskHandle waiting =
      tasks.spawn(pool.executor(),
                  [](runtime::Receiver<int> from, std::stop_token run_ended,
                     std::shared_ptr<std::atomic<bool>> seen) -> boost::asio::awaitable<void> {
                    struct OnUnwind {
                      std::stop_token run_ended;
                      std::shared_ptr<std::atomic<bool>> seen;
                      ~OnUnwind() { *seen = run_ended.stop_requested(); }
                    } on_unwind{std::move(run_ended), std::move(seen)};
                    (void)co_await from.recv();
                  }(std::move(waited_on), ended, ended_seen));
  runtime::testing::run_blocking(pool, tasks.end());
  EXPECT_TRUE(waiting.is_finished());
  EXPECT_TRUE(*ended_seen);
  EXPECT_TRUE(ended.stop_requested());

  auto ran = std::make_shared<std::atomic<bool>>(false);
  const runtime::TaskHandle late = tasks.spawn(
      pool.executor(), [](std::shared_ptr<std::atomic<bool>> flag) -> boost::asio::awaitable<void> {
        *flag = true;
        co_return;
      }(ran));
  // Checked before the second end(), so the refused task's handle is finished without waiting for
  // anything.
  EXPECT_TRUE(late.is_finished());
  runtime::testing::run_blocking(pool, tasks.end());
  EXPECT_FALSE(*ran);
  (void)never;
}

}  // namespace
}  // namespace node
