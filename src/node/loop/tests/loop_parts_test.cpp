#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runtime/channel.hpp"
#include "platform/runtime/strand.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/node/loop/cells.hpp"
#include "src/node/loop/connection_counts.hpp"
#include "src/node/loop/run_tasks.hpp"

namespace node {
namespace {

// Once the run binds them, the strand's cells are its strand's alone: a use from any other thread
// ends a debug build, naming the cell. The mempool, which the offloaded block syncing changes,
// stays open to every thread.
TEST(LoopCells, OnceBoundTheStrandsCellsAreItsAloneAndTheMempoolAnyThreads) {
  runtime::ThreadPool pool(2);
  const auto strand = runtime::make_strand(pool.executor());
  LoopCells cells;
  cells.bind(strand);
  boost::asio::post(strand, boost::asio::use_future([&cells] {
                      cells.turn->turn = true;
                      cells.leader->wait_secs = 3;
                      *cells.in_making_process = true;
                    }))
      .get();
  EXPECT_TRUE(cells.mempool.insert("hash", records::Transaction{}));
  EXPECT_EQ(cells.mempool.size(), 1U);
#ifndef NDEBUG
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::pair<std::string, std::function<void()>>> uses = {
      {"turn", [&cells] { cells.turn->turn = false; }},
      {"leader", [&cells] { (void)cells.leader->wait_secs; }},
      {"in_making_process", [&cells] { *cells.in_making_process = false; }},
  };
  for (const auto& [cell, use] : uses) {
    EXPECT_DEATH(use(), "\"" + cell + "\" used off the strand that owns it") << cell;
  }
#endif
}

TEST(LoopCells, StartWithTheInitialContents) {
  const auto before = std::chrono::steady_clock::now();
  LoopCells cells;
  EXPECT_EQ(cells.mempool.size(), 0U);
  EXPECT_FALSE(cells.turn->turn);
  EXPECT_FALSE(cells.turn->patience.has_value());
  const LeaderRecord leader = *cells.leader;
  EXPECT_FALSE(leader.leader.has_value());
  EXPECT_EQ(leader.wait_secs, 0U);
  EXPECT_TRUE(leader.timer_ready);
  EXPECT_GE(leader.deadline, before);
  EXPECT_FALSE(*cells.in_making_process);
}

TEST(ConnectionCounts, OnlyTheLastClosedConnectionOfAPeerCounts) {
  ConnectionCounts counts;
  counts.opened("a");
  counts.opened("a");
  counts.opened("b");
  EXPECT_FALSE(counts.closed("a"));  // one of two: the relay keeps its record
  EXPECT_TRUE(counts.closed("a"));
  EXPECT_TRUE(counts.closed("b"));
  EXPECT_TRUE(counts.closed("never-opened"));
  counts.opened("a");
  EXPECT_TRUE(counts.closed("a"));  // counting starts over
}

// A run's end aborts a task wherever it waits and returns only once it has ended; the run's end
// is requested before, and a task started afterwards never runs.
TEST(RunTasks, EndAbortsEveryTaskWaitsForItAndRefusesLaterOnes) {
  runtime::ThreadPool pool{2};
  RunTasks tasks;
  auto [never, waited_on] = runtime::make_channel<int>();
  auto ended_seen = std::make_shared<std::atomic<bool>>(false);
  const std::stop_token ended = tasks.run_ended();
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
  EXPECT_TRUE(late.is_finished());
  runtime::testing::run_blocking(pool, tasks.end());
  EXPECT_FALSE(*ran);
  (void)never;
}

}  // namespace
}  // namespace node
