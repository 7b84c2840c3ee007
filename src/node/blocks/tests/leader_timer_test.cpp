/*
 * Runs the leader timer on a real thread pool and checks what it tells the rest of the node:
 * events go to a recording sink, and its one command goes through a channel. The tests pass a very
 * short timer second, so waits of 30 or 33 timer seconds end in milliseconds. The tests that read
 * the channel give up their own sender first, so that reading ends once the timers are done with
 * theirs. Two further tests call the plain functions for the countdown's length and the deadline's
 * text with fixed values.
 */
#include "src/node/blocks/leader_timer.hpp"

#include <gtest/gtest.h>

#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/records/testing/random_peer_id.hpp"

namespace node {
namespace {

using namespace std::chrono;

// At 1 ms per timer second, a wait of 33 takes 33 ms.
constexpr nanoseconds kShortSecond = milliseconds{1};

// The deadline of a wait of `wait_secs` seconds of `second` each, from now.
LeaderDeadline deadline_in(std::uint64_t wait_secs, nanoseconds second) {
  const auto wait = second * static_cast<std::int64_t>(wait_secs);
  // Both clocks get the same wait. The casts are needed because a clock's tick may be coarser than
  // a nanosecond, and a duration does not convert to a coarser unit implicitly.
  return {steady_clock::now() + duration_cast<steady_clock::duration>(wait),
          system_clock::now() + duration_cast<system_clock::duration>(wait)};
}

TEST(LeaderTimer, AnnouncesItsWaitThenAsksForTheSilentLeader) {
  runtime::ThreadPool pool(2);
  auto sink = std::make_shared<base::testing::RecordingSink>();
  auto [sender, receiver] = runtime::make_channel<NodeCommand>();
  const records::PeerId leader = records::testing::random_peer_id();
  runtime::spawn(pool.executor(),
                 leader_timer_task(leader, "0a1b", 33, deadline_in(33, kShortSecond), sink, sender,
                                   kShortSecond));
  { auto dropped = std::move(sender); }
  // If the timer ended without sending, the channel would close and this would return an empty
  // command instead of hanging. The receiver is a parameter of the coroutine, so it lives in the
  // coroutine's frame for as long as the read runs.
  auto command = runtime::testing::run_blocking(
      pool, [](runtime::Receiver<NodeCommand> rx) -> Awaitable<std::optional<NodeCommand>> {
        co_return co_await rx.recv();
      }(std::move(receiver)));
  ASSERT_TRUE(command.has_value());
  ASSERT_TRUE(std::holds_alternative<LeaderTimeout>(*command));
  EXPECT_EQ(std::get<LeaderTimeout>(*command).leader, leader);
  EXPECT_EQ(std::get<LeaderTimeout>(*command).after, "0a1b");  // the turn it waited in
  // Reading the events only now relies on the timer emitting both of them before it sends its
  // command.
  const auto emitted = sink->events();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].name, "counter");
  // 33 timer seconds of 1 ms each: the window counts down one real second.
  EXPECT_EQ(emitted[0].payload, base::EventPayload::json("1"));
  EXPECT_EQ(emitted[1].name, "status");
  EXPECT_EQ(emitted[1].payload.value, "Leader time start");
}

// Exact products must stay as they are: 40 x 250 ms is 10 s and shows 10, so cutting off the
// fraction and adding one would fail here.
TEST(LeaderTimer, TheCounterIsTheWaitInRealSecondsRoundedUp) {
  const struct {
    std::uint64_t wait_secs;
    nanoseconds second;
    std::uint64_t counter;
  } cases[] = {
      {30, seconds{1}, 30},  // the default timer second: the wait itself
      {59, seconds{1}, 59},
      {40, milliseconds{250}, 10},  // make run's timer second: a whole number of seconds
      {45, milliseconds{250}, 12},  // 11.25 s: the countdown ends after the timer, not before
      {30, milliseconds{250}, 8},   // 7.5 s
      {33, milliseconds{1}, 1},     // 33 ms
      {30, milliseconds{50}, 2},    // 1.5 s
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counter_seconds(c.wait_secs, c.second), c.counter)
        << c.wait_secs << " x " << c.second.count() << " ns";
  }
}

TEST(LeaderTimer, AnAbortedTimerSendsNothing) {
  runtime::ThreadPool pool(2);
  auto sink = std::make_shared<base::testing::RecordingSink>();
  auto [sender, receiver] = runtime::make_channel<NodeCommand>();
  const records::PeerId first = records::testing::random_peer_id();
  const records::PeerId second = records::testing::random_peer_id();
  // The first timer would wait 59 long seconds; it is replaced before it fires.
  auto replaced = runtime::spawn(
      pool.executor(),
      leader_timer_task(first, "", 59, deadline_in(59, seconds{1}), sink, sender, seconds{1}));
  // The sink is left unchecked in this test, because the first timer may or may not have emitted
  // its events before the abort reaches it.
  replaced.abort();
  runtime::spawn(pool.executor(), leader_timer_task(second, "", 30, deadline_in(30, kShortSecond),
                                                    sink, sender, kShortSecond));
  { auto dropped = std::move(sender); }
  // Collects until the channel closes rather than taking one command, so a late command from the
  // aborted timer would be seen. The loop can end only when the aborted task has let go of its
  // sender too.
  auto commands = runtime::testing::run_blocking(
      pool, [](runtime::Receiver<NodeCommand> rx) -> Awaitable<std::vector<NodeCommand>> {
        std::vector<NodeCommand> all;
        while (auto command = co_await rx.recv()) all.push_back(std::move(*command));
        co_return all;
      }(std::move(receiver)));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(std::get<LeaderTimeout>(commands[0]).leader, second);
  EXPECT_EQ(runtime::testing::run_blocking(pool, replaced.join()), runtime::TaskOutcome::kAborted);
}

// The receiver is gone before the timer starts, so its send finds nobody. The task must still run
// to its normal end, here also with no leader chosen.
TEST(LeaderTimer, OutlivingItsLoopEndsQuietly) {
  runtime::ThreadPool pool(2);
  auto sink = std::make_shared<base::testing::RecordingSink>();
  auto [sender, receiver] = runtime::make_channel<NodeCommand>();
  { auto gone = std::move(receiver); }
  auto timer = runtime::spawn(
      pool.executor(), leader_timer_task(std::nullopt, "", 30, deadline_in(30, kShortSecond), sink,
                                         sender, kShortSecond));
  EXPECT_EQ(runtime::testing::run_blocking(pool, timer.join()), runtime::TaskOutcome::kCompleted);
}

TEST(DeadlineText, ShowsTheFewestFractionDigitsThatAreExact) {
  const sys_seconds base = sys_days{2025y / 6 / 12} + 9h + 5min + 37s;
  struct Case {
    nanoseconds fraction;
    std::string_view text;
  };
  // Digits come in groups of three. 45 ms keeps its leading zero as .045, while 45211900 ns is no
  // whole number of microseconds and so needs all nine digits, trailing zeros included.
  const Case cases[] = {
      {nanoseconds{0}, "2025-06-12T09:05:37Z"},
      {milliseconds{45}, "2025-06-12T09:05:37.045Z"},
      {microseconds{45211}, "2025-06-12T09:05:37.045211Z"},
      {nanoseconds{45211900}, "2025-06-12T09:05:37.045211900Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(deadline_text(base + c.fraction), c.text);
}

}  // namespace
}  // namespace node
