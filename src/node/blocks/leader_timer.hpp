#pragma once
// The leader timer: how long another validator is given to make its block. The wait (30 to 59
// seconds) is folded from the newest block's hash (leader_wait_secs), so every node that holds
// the same newest block gives the leader the same time; when the wait runs out the timer asks the
// event loop, with LeaderTimeout, to treat the leader as silent.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/channel.hpp"
#include "src/base/event_sink.hpp"
#include "src/base/settings.hpp"
#include "src/node/loop/cells.hpp"
#include "src/node/loop/loop_state.hpp"
#include "src/node/loop/node_command.hpp"

namespace node {

// `secs` seconds of the node's timers: the one reading of the timer-second setting, so that the
// timer's sleep, the deadline it records and the grace measured against that deadline all run
// at the same speed.
std::chrono::nanoseconds timer_span(const base::Settings& settings, std::uint64_t secs);

// When a leader's wait runs out: `at` on the run's deadline clock (the steady one), which the
// timer sleeps until and the loop's gate reads, so a time-out never arrives before the deadline
// it is tested against; `shown`, the same moment on the UTC clock, only for the log.
struct LeaderDeadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::system_clock::time_point shown;
};

// Runs on the loop's strand, which alone touches the "leader" cell, and never waits: clears
// `timer_ready`, sets `wait_secs` and `deadline` (the run's deadline clock now plus the wait's
// timer_span) and `after` (`last_block_hash`, the turn the wait belongs to), aborts the timer in
// the run's slot and puts a new leader_timer_task for the record's leader and that turn there,
// spawned on `executor`.
void start_leader_timer(LeaderRecord& record, std::string_view last_block_hash, LoopState& state,
                        const boost::asio::any_io_executor& executor);

// The wait as `counter` tells it: whole seconds of real time, rounded up, because the window's
// countdown counts real seconds and must not read "Leader time over" before the timer runs out.
// With the timer second at its default of one second this is `wait_secs` itself.
std::uint64_t counter_seconds(std::uint64_t wait_secs, std::chrono::nanoseconds second);

// Logs "leader add time: <wait>" and "leader time out: <deadline.shown>===>", emits `counter`
// (the wait's counter_seconds as a JSON number) and status "Leader time start", sleeps until
// `deadline.at` on the steady clock, then sends LeaderTimeout for `leader` after `after` (the
// newest block's hash when the wait started). It is one of the
// run's tasks (LoopState::tasks), ended with the run; a command channel closed by then only ends
// the timer, with its log line. `second` is how long one second of the wait lasts (tests shorten
// it).
Awaitable<void> leader_timer_task(std::optional<records::PeerId> leader, std::string after,
                                  std::uint64_t wait_secs, LeaderDeadline deadline,
                                  std::shared_ptr<base::EventSink> sink,
                                  runtime::Sender<NodeCommand> commands,
                                  std::chrono::nanoseconds second = std::chrono::seconds{1});

// The deadline as the log shows it: date "T" time "Z", with the fraction of a second only when
// it is not zero, in 3, 6 or 9 digits, the fewest that show it exactly.
std::string deadline_text(std::chrono::system_clock::time_point deadline);

}  // namespace node
