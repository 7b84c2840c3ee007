/*
 * Tests the channel between plain threads and coroutines: a coroutine on the pool receives while
 * std::threads, the test's thread or the coroutine itself send. A loop that receives to the end
 * stops only once each sender is gone, so those tests move the sender into a thread or drop it in
 * a scope of its own; one left alive would keep the loop waiting for ever. The last two tests
 * cover the timed receive, first its possible answers and then the race between a value and the
 * limit.
 */
#include "platform/runtime/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/tests/run_blocking.hpp"

namespace runtime {
namespace {

using testing::run_blocking;

TEST(Channel, ManyProducersDeliverEverythingInEachSendersOrder) {
  ThreadPool pool(4);
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 2000;
  auto [sender, receiver] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each thread owns a copy of the sender, which goes when the thread ends. The original is
    // dropped after this loop, so the channel closes with the last producer.
    producers.emplace_back([p, copy = sender] {
      for (int i = 0; i < kPerProducer; ++i) {
        ASSERT_TRUE(copy.send({p, i}).has_value());
      }
    });
  }
  { auto dropped = std::move(sender); }

  auto next_expected = run_blocking(
      pool, [](Receiver<std::pair<int, int>> rx) -> boost::asio::awaitable<std::vector<int>> {
        std::vector<int> next(kProducers, 0);
        while (auto item = co_await rx.recv()) {
          // Values of different producers may interleave, so order is checked for each producer
          // alone: after {3, 0} and {3, 1}, next[3] is 2, and a lost, repeated or swapped value
          // shows as a mismatch.
          EXPECT_EQ(item->second, next[static_cast<std::size_t>(item->first)]);
          ++next[static_cast<std::size_t>(item->first)];
        }
        co_return next;
      }(std::move(receiver)));
  for (auto& producer : producers) {
    producer.join();
  }
  // recv() ended only after the last sender was gone and everything had arrived.
  EXPECT_EQ(next_expected, std::vector<int>(kProducers, kPerProducer));
}

TEST(Channel, SendAfterReceiverIsGoneFailsAndHandsTheValueBack) {
  auto [sender, receiver] = make_channel<std::string>();
  // Succeeds though nothing ever receives it: a successful send means that the value was queued,
  // not that it was taken.
  ASSERT_TRUE(sender.send("kept").has_value());
  EXPECT_TRUE(sender.is_open());
  { auto gone = std::move(receiver); }
  auto sent = sender.send("late");
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().value, "late");
  EXPECT_EQ(sent.error().message(), "channel closed");
  EXPECT_EQ(sent.error().description(), "SendError { .. }");
  EXPECT_FALSE(sender.is_open());
}

TEST(Channel, ReceiverWaitingAcrossThreadsWakesForEachSend) {
  ThreadPool pool(2);
  auto [sender, receiver] = make_channel<int>();
  // The thread's function owns the only sender, so the channel ends with the thread and the
  // receiving loop stops.
  std::thread late_sender([tx = std::move(sender)] {
    for (int i = 0; i < 3; ++i) {
      // The pause lets the receiver empty the channel and suspend, so that each send has to wake
      // it.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(tx.send(i).has_value());
    }
  });
  auto sum = run_blocking(pool, [](Receiver<int> rx) -> boost::asio::awaitable<int> {
    int total = 0;
    while (auto item = co_await rx.recv()) {
      total += *item;
    }
    co_return total;
  }(std::move(receiver)));
  late_sender.join();
  EXPECT_EQ(sum, 3);
}

TEST(Channel, TimeoutOnAnEmptyChannelLeavesLaterValuesForTheNextReceive) {
  ThreadPool pool(2);
  auto [sender, receiver] = make_channel<int>();
  auto outcome = run_blocking(
      pool, [](Receiver<int>& rx, Sender<int>& tx) -> boost::asio::awaitable<std::pair<bool, int>> {
        // Nothing is sent until the limit has passed, so no value can be dropped by completing
        // together with the timer. The cancelled recv() has unwound by the time this answers; one
        // still waiting could take the 7 meant for the next receive.
        auto first = co_await with_timeout(std::chrono::milliseconds(10), rx.recv());
        EXPECT_TRUE(tx.send(7).has_value());
        auto second = co_await rx.recv();
        co_return std::pair{first.has_value(), second.value_or(-1)};
      }(receiver, sender));
  EXPECT_FALSE(outcome.first);
  EXPECT_EQ(outcome.second, 7);
}

TEST(Channel, TimedReceiveAnswersValuesTimeoutsAndTheEnd) {
  ThreadPool pool(2);
  auto [sender, receiver] = make_channel<int>();
  ASSERT_TRUE(sender.send(4).has_value());
  auto outcome = run_blocking(
      pool,
      [](Receiver<int>& rx, Sender<int> tx) -> boost::asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> seen;
        auto describe = [&seen](const std::expected<int, RecvError>& got) {
          seen.push_back(got                                 ? std::to_string(*got)
                         : got.error() == RecvError::kClosed ? "closed"
                                                             : "timed out");
        };
        describe(co_await rx.recv_for(std::chrono::hours(1)));  // queued: at once
        describe(co_await rx.recv_for(std::chrono::milliseconds(5)));
        // A zero limit on an empty channel is a timeout and not the end, because tx is still alive
        // here.
        describe(co_await rx.recv_for(std::chrono::milliseconds(0)));
        { auto gone = std::move(tx); }
        describe(co_await rx.recv_for(std::chrono::hours(1)));  // ended: at once
        co_return seen;
      }(receiver, std::move(sender)));
  EXPECT_EQ(outcome, (std::vector<std::string>{"4", "timed out", "timed out", "closed"}));
}

// Each send follows the start of a receive at once, while that receive's timer of 0 to 19
// microseconds runs: some values come first, some after the limit, some together with it.
// Every value sent must come out of the channel exactly once, in order.
TEST(Channel, TimedReceiveNeverDropsAValueThatArrivesAsTheLimitPasses) {
  ThreadPool pool(4);
  constexpr int kValues = 20000;
  auto [sender, receiver] = make_channel<int>();
  std::atomic<int> receives_started{0};
  std::thread producer([tx = std::move(sender), &receives_started] {
    int seen = 0;
    // Waits for a receive begun since the last send. The first send needs a count above 0, and the
    // sender closes the channel by going out of existence with the thread after the last value.
    for (int i = 0; i < kValues; ++i) {
      while (receives_started.load() == seen) std::this_thread::yield();
      // Read again because the count may have moved on since the wait ended; the next send must
      // wait for a receive later than those already counted.
      seen = receives_started.load();
      ASSERT_TRUE(tx.send(i).has_value());
    }
  });
  struct Counts {
    std::vector<int> received;
    int timeouts = 0;
  };
  auto counts = run_blocking(
      pool, [](Receiver<int>& rx, std::atomic<int>& started) -> boost::asio::awaitable<Counts> {
        Counts tally;
        for (int round = 0;; ++round) {
          // Counted before the receive begins, so that the producer's send lands close to the
          // start of its timer.
          started.fetch_add(1);
          auto got = co_await rx.recv_for(std::chrono::microseconds(round % 20));
          if (got) {
            tally.received.push_back(*got);
          } else if (got.error() == RecvError::kTimedOut) {
            ++tally.timeouts;
          } else {
            // The channel is closed only after the producer's thread has sent its last value and
            // dropped the sender, so the tally is complete.
            co_return tally;
          }
        }
      }(receiver, receives_started));
  producer.join();
  ASSERT_EQ(counts.received.size(), std::size_t{kValues}) << counts.timeouts << " timeouts";
  // With the size already right, value i at index i rules out a repeated value hiding a lost one.
  for (int i = 0; i < kValues; ++i) {
    ASSERT_EQ(counts.received[static_cast<std::size_t>(i)], i);
  }
  EXPECT_GT(counts.timeouts, 0);  // the race happened
}

}  // namespace
}  // namespace runtime
