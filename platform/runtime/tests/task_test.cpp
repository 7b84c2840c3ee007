#include "platform/runtime/task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <functional>
#include <future>

#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/tests/run_blocking.hpp"

namespace runtime {
namespace {

using testing::run_blocking;

struct Fixture {
  std::pair<Sender<int>, Receiver<int>> channel = make_channel<int>();
  AsyncMutex<int> mutex;
  std::optional<AsyncMutex<int>::Guard> held = mutex.try_lock();
  TaskHandle finished;
};

struct WaitCase {
  const char* name;
  std::function<boost::asio::awaitable<void>(Fixture&)> wait;
};

// Each wait never ends by itself; abort must end the task wherever it waits.
TEST(Task, AbortEndsATaskWhileItWaits) {
  const WaitCase cases[] = {
      {"sleep", [](Fixture&) { return sleep_for(std::chrono::hours(1)); }},
      {"channel receive",
       [](Fixture& f) -> boost::asio::awaitable<void> { co_await f.channel.second.recv(); }},
      {"timed channel receive",
       [](Fixture& f) -> boost::asio::awaitable<void> {
         co_await f.channel.second.recv_for(std::chrono::hours(1));
       }},
      {"lock", [](Fixture& f) -> boost::asio::awaitable<void> { co_await f.mutex.lock(); }},
      {"join of another task",
       [](Fixture&) -> boost::asio::awaitable<void> {
         auto forever =
             spawn(co_await boost::asio::this_coro::executor, sleep_for(std::chrono::hours(1)));
         co_await forever.join();
       }},
  };
  ThreadPool pool(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    bool after_wait = false;
    auto task =
        spawn(pool.executor(),
              [](const WaitCase& wc, Fixture& f, bool& after) -> boost::asio::awaitable<void> {
                co_await wc.wait(f);
                after = true;
              }(c, fixture, after_wait));
    run_blocking(pool, sleep_for(std::chrono::milliseconds(5)));
    EXPECT_FALSE(task.is_finished());
    task.abort();
    EXPECT_EQ(run_blocking(pool, task.join()), TaskOutcome::kAborted);
    EXPECT_FALSE(after_wait);
  }
}

auto deaf_token() {
  return boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(),
                                             boost::asio::use_awaitable);
}

// Stands for an operation that takes no cancellation (a close run to its end, a socket write
// spawned deaf): it completes only when the test says so.
class DeafWait {
 public:
  boost::asio::awaitable<void> wait() {
    auto token = deaf_token();
    return boost::asio::async_initiate<decltype(token), void(boost::system::error_code)>(
        [this](auto handler) { parked_.set_value(Handler(std::move(handler))); }, token);
  }
  // Blocks until the task waits, then lets it go on through its strand's queue.
  void release() {
    auto handler = parked_.get_future().get();
    auto executor = boost::asio::get_associated_executor(handler);
    executor.execute([handler = std::move(handler)]() mutable {
      std::move(handler)(boost::system::error_code{});
    });
  }

 private:
  using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;
  std::promise<Handler> parked_;
};

// An abort that arrives while the task is in a wait deaf to it is not lost: the next wait of
// the runtime ends the task, even one that could answer at once.
TEST(Task, AbortDuringADeafWaitEndsTheNextWait) {
  const WaitCase cases[] = {
      {"channel receive",
       [](Fixture& f) -> boost::asio::awaitable<void> { co_await f.channel.second.recv(); }},
      {"receive of a queued value",
       [](Fixture& f) -> boost::asio::awaitable<void> {
         (void)f.channel.first.send(1);
         co_await f.channel.second.recv();
       }},
      {"timed receive",
       [](Fixture& f) -> boost::asio::awaitable<void> {
         co_await f.channel.second.recv_for(std::chrono::hours(1));
       }},
      {"lock", [](Fixture& f) -> boost::asio::awaitable<void> { co_await f.mutex.lock(); }},
      {"lock of a free mutex",
       [](Fixture& f) -> boost::asio::awaitable<void> {
         f.held.reset();
         co_await f.mutex.lock();
       }},
      {"timed lock",
       [](Fixture& f) -> boost::asio::awaitable<void> {
         co_await with_timeout(std::chrono::hours(1), f.mutex.lock());
       }},
  };
  ThreadPool pool(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    DeafWait deaf;
    bool after_wait = false;
    auto task = spawn(pool.executor(),
                      [](const WaitCase& wc, Fixture& f, DeafWait& d,
                         bool& after) -> boost::asio::awaitable<void> {
                        co_await d.wait();
                        co_await wc.wait(f);
                        after = true;
                      }(c, fixture, deaf, after_wait));
    // The abort is queued on the task's strand before the deaf wait's completion.
    task.abort();
    deaf.release();
    const auto outcome = run_blocking(pool, with_timeout(std::chrono::seconds(20), task.join()));
    EXPECT_EQ(outcome, std::optional(TaskOutcome::kAborted));
    EXPECT_FALSE(after_wait);
    fixture.held.reset();
  }
}

TEST(Task, JoinReportsHowTheTaskEnded) {
  ThreadPool pool(2);
  auto done = spawn(pool.executor(), []() -> boost::asio::awaitable<void> { co_return; }());
  auto thrown = spawn(pool.executor(), []() -> boost::asio::awaitable<void> {
    throw std::runtime_error("boom");
    co_return;
  }());
  EXPECT_EQ(run_blocking(pool, done.join()), TaskOutcome::kCompleted);
  EXPECT_EQ(run_blocking(pool, thrown.join()), TaskOutcome::kFailed);
  // Abort after the end changes nothing.
  done.abort();
  EXPECT_EQ(run_blocking(pool, done.join()), TaskOutcome::kCompleted);
}

struct ReadyCase {
  const char* name;
  std::function<boost::asio::awaitable<void>(Fixture&)> make_ready;
  std::function<boost::asio::awaitable<void>(Fixture&)> wait;
};

// A wait that is ready at once still resumes through its strand's queue: resumed inline, a loop
// of such waits (a host joining thousands of finished stream tasks) nests one stack frame deeper
// per wait until the stack overflows.
TEST(Task, ReadyWaitResumesAfterWorkAlreadyQueuedOnItsStrand) {
  const ReadyCase cases[] = {
      {"join of a finished task",
       [](Fixture& f) -> boost::asio::awaitable<void> {
         f.finished = spawn(co_await boost::asio::this_coro::executor,
                            []() -> boost::asio::awaitable<void> { co_return; }());
         while (!f.finished.is_finished()) {
           co_await sleep_for(std::chrono::milliseconds(1));
         }
       },
       [](Fixture& f) -> boost::asio::awaitable<void> { co_await f.finished.join(); }},
      {"lock of a free mutex",
       [](Fixture& f) -> boost::asio::awaitable<void> {
         f.held.reset();
         co_return;
       },
       [](Fixture& f) -> boost::asio::awaitable<void> { co_await f.mutex.lock(); }},
  };
  ThreadPool pool(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    const bool queued_first_ran =
        run_blocking(pool, [](const ReadyCase& rc, Fixture& f) -> boost::asio::awaitable<bool> {
          co_await rc.make_ready(f);
          auto marker = std::make_shared<bool>(false);
          // The executor is named first: g++ 12 destroys a capturing lambda written in the same
          // expression as a co_await twice.
          auto executor = co_await boost::asio::this_coro::executor;
          boost::asio::post(executor, [marker] { *marker = true; });
          co_await rc.wait(f);
          co_return *marker;
        }(c, fixture));
    EXPECT_TRUE(queued_first_ran);
  }
}

TEST(Task, AbortedTaskDropsItsReceiverSoSendsFail) {
  ThreadPool pool(2);
  auto [sender, receiver] = make_channel<int>();
  auto reader = spawn(pool.executor(), [](Receiver<int> rx) -> boost::asio::awaitable<void> {
    while (co_await rx.recv()) {
    }
  }(std::move(receiver)));
  ASSERT_TRUE(sender.send(1).has_value());
  reader.abort();
  EXPECT_EQ(run_blocking(pool, reader.join()), TaskOutcome::kAborted);
  auto late = sender.send(2);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message(), "channel closed");
}

}  // namespace
}  // namespace runtime
