#include "src/node/loop/host_pump.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace node {
namespace {

// A host with `supply` events at hand, then none. Each time it is asked for one it notes how
// many more it was asked for than the loop had taken.
class CountingHost {
 public:
  explicit CountingHost(std::size_t supply) : supply_(supply) {}

  p2p::Awaitable<p2p::HostEvent> next_event() {
    bool exhausted = false;
    {
      std::lock_guard lock(mutex_);
      ++asked_;
      most_ahead_ = std::max(most_ahead_, asked_ - taken_);
      exhausted = asked_ > supply_;
    }
    asked_changed_.notify_all();
    if (exhausted) {
      // Out of events: it waits like a quiet host until the pump is aborted.
      co_await runtime::sleep_for(std::chrono::hours(1));
    }
    // An event arrives through the executor, as the host's do.
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
    co_return p2p::HostEvent(p2p::EventsDropped{0});
  }

  // Waits until the pump has asked `count` times; false if it has not within a minute.
  bool wait_until_asked(std::size_t count) {
    std::unique_lock lock(mutex_);
    return asked_changed_.wait_for(lock, std::chrono::minutes(1), [&] { return asked_ >= count; });
  }
  void took_one() {
    std::lock_guard lock(mutex_);
    ++taken_;
  }
  std::size_t asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::size_t most_ahead() {
    std::lock_guard lock(mutex_);
    return most_ahead_;
  }

 private:
  const std::size_t supply_;
  std::mutex mutex_;
  std::condition_variable asked_changed_;
  std::size_t asked_ = 0;
  std::size_t taken_ = 0;
  std::size_t most_ahead_ = 0;
};

TEST(HostPump, TakesAHostEventOnlyWhileTheLoopHasRoomForIt) {
  constexpr std::size_t kWindow = kWaitingHostEvents;
  runtime::ThreadPool pool(2);
  CountingHost host(4 * kWindow);
  auto room = std::make_shared<p2p::EventGate>(kWindow);
  auto [sender, receiver] = runtime::make_channel<LoopInput>();
  auto pump = runtime::spawn(
      pool.executor(),
      pump_host_events([&host] { return host.next_event(); }, room, std::move(sender)));

  // The loop takes nothing yet: the pump fills its window and waits.
  ASSERT_TRUE(host.wait_until_asked(kWindow));
  // Then the loop takes events one at a time, each making room for one more.
  for (std::size_t i = 0; i < 2 * kWindow; ++i) {
    auto input = runtime::testing::run_blocking(pool, receiver.recv());
    ASSERT_TRUE(input.has_value());
    host.took_one();
    room->event_taken();
  }
  ASSERT_TRUE(host.wait_until_asked(3 * kWindow));
  EXPECT_LE(host.most_ahead(), kWindow);

  // The loop's channel closed, the pump ends at its next event.
  receiver.close();
  room->event_taken();
  EXPECT_EQ(runtime::testing::run_blocking(pool, pump.join()), runtime::TaskOutcome::kCompleted);
}

}  // namespace
}  // namespace node
