#include "platform/runtime/sleep.hpp"

#include <gtest/gtest.h>

#include <boost/asio/multiple_exceptions.hpp>
#include <stdexcept>

#include "platform/runtime/channel.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/unhandled_failure.hpp"

namespace runtime {
namespace {

using testing::run_blocking;
using namespace std::chrono_literals;

// Sets `unwound` when the coroutine's frame is destroyed, however it ended.
struct UnwindMark {
  bool& unwound;
  ~UnwindMark() { unwound = true; }
};

boost::asio::awaitable<int> answer_now(int value) {
  co_return value;
}

// Waits for a value that never comes while its sender lives.
boost::asio::awaitable<int> never(Receiver<int>& rx, bool& unwound) {
  UnwindMark mark{unwound};
  auto value = co_await rx.recv();
  co_return value.value_or(-1);
}

boost::asio::awaitable<int> fails() {
  co_await sleep_for(0ms);
  throw std::runtime_error("fault");
}

TEST(WithTimeout, AnswersTheFirstSideToSucceed) {
  ThreadPool pool(2);
  auto [tx, rx] = make_channel<int>();
  bool unwound = false;
  EXPECT_EQ(run_blocking(pool, with_timeout(1h, answer_now(7))), std::optional<int>(7));
  // The losing operation is cancelled and has unwound before the answer.
  const auto late =
      run_blocking(pool, [](Receiver<int>& r, bool& u) -> boost::asio::awaitable<bool> {
        auto outcome = co_await with_timeout(1ms, never(r, u));
        co_return !outcome.has_value() && u;
      }(rx, unwound));
  EXPECT_TRUE(late);
  // An operation that throws does not win: the timer runs out, as in `operation || sleep`.
  EXPECT_EQ(run_blocking(pool, with_timeout(1ms, fails())), std::nullopt);

  auto done = []() -> boost::asio::awaitable<void> { co_return; };
  EXPECT_TRUE(run_blocking(pool, with_timeout(1h, done())));
  auto stuck = [](Receiver<int>& r, bool& u) -> boost::asio::awaitable<void> {
    co_await never(r, u);
  };
  EXPECT_FALSE(run_blocking(pool, with_timeout(1ms, stuck(rx, unwound))));
  (void)tx;
}

// Aborted inside the race, both sides are cancelled and the task ends as aborted; the failure
// it carries is a cancellation.
TEST(WithTimeout, AbortCancelsBothSides) {
  ThreadPool pool(2);
  auto [tx, rx] = make_channel<int>();
  auto [started_tx, started_rx] = make_channel<bool>();
  bool unwound = false;
  std::exception_ptr failure;
  auto task = spawn(pool.executor(),
                    [](Receiver<int>& r, bool& u, Sender<bool> started,
                       std::exception_ptr& thrown) -> boost::asio::awaitable<void> {
                      (void)started.send(true);
                      try {
                        co_await with_timeout(1h, never(r, u));
                      } catch (...) {
                        thrown = std::current_exception();
                        throw;
                      }
                    }(rx, unwound, std::move(started_tx), failure));
  ASSERT_TRUE(run_blocking(pool, started_rx.recv()).has_value());
  task.abort();
  EXPECT_EQ(run_blocking(pool, task.join()), TaskOutcome::kAborted);
  EXPECT_TRUE(unwound);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(is_cancellation(failure));
  (void)tx;
}

}  // namespace
}  // namespace runtime
