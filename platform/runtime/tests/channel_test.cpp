#include "platform/runtime/channel.hpp"

#include <gtest/gtest.h>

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
  std::thread late_sender([tx = std::move(sender)] {
    for (int i = 0; i < 3; ++i) {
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
        auto first = co_await with_timeout(std::chrono::milliseconds(10), rx.recv());
        EXPECT_TRUE(tx.send(7).has_value());
        auto second = co_await rx.recv();
        co_return std::pair{first.has_value(), second.value_or(-1)};
      }(receiver, sender));
  EXPECT_FALSE(outcome.first);
  EXPECT_EQ(outcome.second, 7);
}

}  // namespace
}  // namespace runtime
