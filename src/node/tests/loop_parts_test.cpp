/*
 * Tests the parts the loop is built from: the shared cells under two contending threads and in
 * their first state, the per-peer connection counter, the ending of a run's tasks, and the event
 * printer. Tests with concurrent work use std::async threads or a two-thread pool and wait for
 * that work to end before they check its outcome. Each test builds its own objects, so none
 * depends on another's leftovers.
 */
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

#include "platform/runtime/channel.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/base/printing_sink.hpp"
#include "src/node/cells.hpp"
#include "src/node/connection_counts.hpp"
#include "src/node/run_tasks.hpp"

namespace events {
namespace {

// The accessors that take several entries hold them in the one order, so writers of leader and
// turn (leader choice) and readers of all three (the mempool task's decision) never wait on one
// another in a circle, however they interleave.
TEST(SharedCells, NestedAccessInTheLockOrderNeverDeadlocks) {
  SharedCells cells;
  constexpr int kRounds = 20'000;
  auto writer = std::async(std::launch::async, [&cells] {
    for (int i = 0; i < kRounds; ++i) {
      cells.update_leader_and_turn([i](LeaderRecord& leader, TurnState& turn) {
        leader.wait_secs = static_cast<std::uint64_t>(i);
        turn.turn = i % 2 == 0;
      });
      cells.set_in_making_process(i % 3 == 0);
    }
  });
  auto reader = std::async(std::launch::async, [&cells] {
    std::uint64_t seen = 0;
    for (int i = 0; i < kRounds; ++i) {
      seen += cells.read_decision(
          [](const LeaderRecord& leader, const TurnState& turn, bool making, std::size_t size) {
            return leader.wait_secs + (turn.turn ? 1U : 0U) + (making ? 1U : 0U) + size;
          });
    }
    // The sum depends on how the two threads interleave, so no assertion compares it.
    return seen;
  });
  // Both loops must be over before the leader is read below; the last round then leaves wait_secs
  // at 20,000 - 1 = 19,999.
  ASSERT_EQ(writer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(cells.leader().wait_secs, static_cast<std::uint64_t>(kRounds - 1));
}

TEST(SharedCells, StartWithTheInitialContents) {
  // Taken before the cells exist: the steady clock never runs backwards, so a deadline set during
  // construction cannot be earlier than this.
  const auto before = std::chrono::steady_clock::now();
  SharedCells cells;
  EXPECT_EQ(cells.mempool().size(), 0U);
  EXPECT_FALSE(cells.turn().turn);
  EXPECT_FALSE(cells.turn().patience.has_value());
  const LeaderRecord leader = cells.leader();
  EXPECT_FALSE(leader.leader.has_value());
  EXPECT_EQ(leader.wait_secs, 0U);
  EXPECT_TRUE(leader.timer_ready);
  EXPECT_GE(leader.deadline, before);
  EXPECT_FALSE(cells.in_making_process());
}

TEST(ConnectionCounts, OnlyTheLastClosedConnectionOfAPeerCounts) {
  ConnectionCounts counts;
  counts.opened("a");
  counts.opened("a");
  counts.opened("b");
  EXPECT_FALSE(counts.closed("a"));  // one of two: the relay keeps its record
  EXPECT_TRUE(counts.closed("a"));
  EXPECT_TRUE(counts.closed("b"));
  // A peer with no open connection on record gives true as well.
  EXPECT_TRUE(counts.closed("never-opened"));
  counts.opened("a");
  EXPECT_TRUE(counts.closed("a"));  // counting starts over
}

// A run's end aborts a task wherever it waits and returns only once it has ended; the run's end
// is requested before, and a task started afterwards never runs.
TEST(RunTasks, EndAbortsEveryTaskWaitsForItAndRefusesLaterOnes) {
  runtime::ThreadPool pool{2};
  RunTasks tasks;
  // The sender lives to the end of the test and sends nothing, so the channel stays open and the
  // wait in recv can end only by the abort.
  auto [never, waited_on] = runtime::make_channel<int>();
  auto ended_seen = std::make_shared<std::atomic<bool>>(false);
  const std::stop_token ended = tasks.run_ended();
  // The coroutine gets what it needs as parameters, which its frame owns; lambda captures would
  // die with the temporary closure while the coroutine still waits.
  const runtime::TaskHandle waiting =
      tasks.spawn(pool.executor(),
                  [](runtime::Receiver<int> from, std::stop_token run_ended,
                     std::shared_ptr<std::atomic<bool>> seen) -> boost::asio::awaitable<void> {
                    // Its destructor runs as the coroutine unwinds and records whether the run's
                    // end had been requested by then, which shows the order of request and abort.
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
        // This makes the lambda a coroutine, so calling it does not yet run the body that sets the
        // flag.
        co_return;
      }(ran));
  EXPECT_TRUE(late.is_finished());
  runtime::testing::run_blocking(pool, tasks.end());
  EXPECT_FALSE(*ran);
  (void)never;
}

TEST(PrintingSink, OneLinePerEventWithTheJsonPayload) {
  std::ostringstream out;
  PrintingSink sink(out);
  sink.emit_text("status", "Check your internet...");
  // The quote and the line feed must come out escaped, which keeps the event on one line.
  sink.emit_text("error", "say \"no\"\n");
  sink.emit_event("mempool", EventPayload::json("[]"));
  EXPECT_EQ(out.str(),
            "status \"Check your internet...\"\n"
            "error \"say \\\"no\\\"\\n\"\n"
            "mempool []\n");
}

}  // namespace
}  // namespace events
