/*
 * Arms the wait for the current leader: the span becomes a steady-clock deadline kept in the
 * leader record, and a spawned task sleeps until then and sends LeaderTimeout to the command loop.
 * The task holds its own copies of the leader, hash and deadline, so a later change to the record
 * does not reach it. The wall-clock twin of the deadline serves only the log line.
 */
#include "src/node/blocks/leader_timer.hpp"

#include <ctime>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/task.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/leader_choice.hpp"

namespace node {

std::chrono::nanoseconds timer_span(const base::Settings& settings, std::uint64_t secs) {
  // The settings stretch or shrink the unit: 30 with a timer_second of 100 ms waits 3 s.
  return std::chrono::nanoseconds{settings.timer_second} * static_cast<std::int64_t>(secs);
}

std::uint64_t counter_seconds(std::uint64_t wait_secs, std::chrono::nanoseconds second) {
  const auto wait = second * static_cast<std::int64_t>(wait_secs);
  // Rounded up, so a part of a second still counts: 25 units of 100 ms are 2.5 s and give 3.
  return static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(wait).count());
}

void start_leader_timer(LeaderRecord& record, std::string_view last_block_hash, LoopState& state,
                        const boost::asio::any_io_executor& executor) {
  record.timer_ready = false;
  record.after = std::string{last_block_hash};
  record.wait_secs = chain::leader_wait_secs(last_block_hash);
  const auto wait = timer_span(state.in.settings, record.wait_secs);
  // leader_timeout drops a command handled before this deadline; the task sleeps until the same
  // instant, so its own command passes that check.
  record.deadline =
      state.cells->now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
  const LeaderDeadline deadline{
      record.deadline, state.cells->utc_now() +
                           std::chrono::duration_cast<std::chrono::system_clock::duration>(wait)};
  // Aborting cannot recall a command already sent; leader_timeout sorts that one out by leader,
  // hash and deadline.
  if (state.timer_slot) state.timer_slot->abort();
  state.timer_slot = state.tasks.spawn(
      executor, leader_timer_task(record.leader, record.after, record.wait_secs, deadline,
                                  state.in.sink, state.commands, timer_span(state.in.settings, 1)));
}

Awaitable<void> leader_timer_task(std::optional<records::PeerId> leader, std::string after,
                                  std::uint64_t wait_secs, LeaderDeadline deadline,
                                  std::shared_ptr<base::EventSink> sink,
                                  runtime::Sender<NodeCommand> commands,
                                  std::chrono::nanoseconds second) {
  base::write_log("leader add time: " + std::to_string(wait_secs));
  base::write_log("leader time out: " + deadline_text(deadline.shown) + "===>");
  sink->emit_event("counter",
                   base::EventPayload::json(std::to_string(counter_seconds(wait_secs, second))));
  sink->emit_text("status", "Leader time start");
  co_await runtime::sleep_until(deadline.at);
  if (auto sent = commands.send(LeaderTimeout{std::move(leader), std::move(after)}); !sent) {
    base::write_log(std::string{"Error sending command: "} +
                    std::string{sent.error().description()});
  }
}

std::string deadline_text(std::chrono::system_clock::time_point deadline) {
  using namespace std::chrono;
  // floor, not a cast, keeps the fraction non-negative before 1970 too: -0.25 s splits into -1 s
  // and 750000000 ns.
  const auto whole = floor<seconds>(deadline);
  const auto nanos = duration_cast<nanoseconds>(deadline - whole).count();
  const std::time_t since_epoch = system_clock::to_time_t(whole);
  std::tm utc{};
  gmtime_r(&since_epoch, &utc);
  char text[32];
  std::string out(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc));
  if (nanos != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
    std::string digits(fraction);
    // 9 digits, cut to 6 or 3 where the rest are zeros.
    if (digits.ends_with("000000")) {
      // The point and three digits: ".250000000" becomes ".250". Six zeros are tested first, as
      // such a text also ends in three.
      digits.resize(4);
    } else if (digits.ends_with("000")) {
      digits.resize(7);
    }
    out += digits;
  }
  return out + "Z";
}

}  // namespace node
