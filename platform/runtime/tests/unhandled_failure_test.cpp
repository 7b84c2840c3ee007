#include "platform/runtime/unhandled_failure.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <stdexcept>

#include "platform/runtime/channel.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"

namespace runtime {
namespace {

using testing::run_blocking;

// Installs a handler that passes each failure's text on, and puts the earlier one back.
class ReportedFailures {
 public:
  ReportedFailures() {
    auto [tx, rx] = make_channel<std::string>();
    receiver_.emplace(std::move(rx));
    previous_ = set_unhandled_failure_handler([tx](std::exception_ptr failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        (void)tx.send(e.what());
      }
    });
  }
  ~ReportedFailures() { set_unhandled_failure_handler(std::move(previous_)); }

  // The next reported text, or none within a generous bound.
  std::optional<std::string> next(ThreadPool& pool) {
    auto got = run_blocking(pool, with_timeout(std::chrono::seconds(20), receiver_->recv()));
    return got ? *got : std::nullopt;
  }

 private:
  std::optional<Receiver<std::string>> receiver_;
  UnhandledFailureHandler previous_;
};

boost::asio::awaitable<void> throws(std::string text) {
  co_await sleep_for(std::chrono::milliseconds(0));
  throw std::runtime_error(text);
}

// A task that ends, or is aborted, is no failure; one whose exception escapes is reported
// once, whether it was spawned with a handle or co_spawned with report_failures().
TEST(UnhandledFailure, ReportsEscapedExceptionsAndNothingElse) {
  ThreadPool pool(2);
  ReportedFailures reported;

  auto ends = spawn(pool.executor(), sleep_for(std::chrono::milliseconds(0)));
  EXPECT_EQ(run_blocking(pool, ends.join()), TaskOutcome::kCompleted);
  auto aborted = spawn(pool.executor(), sleep_for(std::chrono::hours(1)));
  aborted.abort();
  EXPECT_EQ(run_blocking(pool, aborted.join()), TaskOutcome::kAborted);

  auto failed = spawn(pool.executor(), throws("spawned"));
  EXPECT_EQ(run_blocking(pool, failed.join()), TaskOutcome::kFailed);
  // Reported before join() answered, and nothing came of the two tasks before it.
  EXPECT_EQ(reported.next(pool), "spawned");

  boost::asio::co_spawn(pool.executor(), throws("co_spawned"), report_failures());
  EXPECT_EQ(reported.next(pool), "co_spawned");
}

}  // namespace
}  // namespace runtime
