#pragma once
// The shared cells of one run of the event loop: concurrent maps keyed by text, shared by the
// loop, the tasks it starts and the operations it calls.
//
//   mempool map          transaction hash -> pending Transaction
//   "turn"               TurnState: the own node is the next leader, with a patience count
//   "leader"             LeaderRecord: the current or next leader and its deadline
//   "in_making_process"  a block is being made (only the loop writes it)
//
// Lock order. One order holds for every lock of the loop's shared state, in the loop, in every
// branch and in every task; a holder of a later lock never takes an earlier one:
//
//   1. SyncState (asynchronous lock, loop_locks.hpp)
//   2. stop_reason (asynchronous lock, loop_locks.hpp)
//   3. the "leader" entry
//   4. the "turn" entry
//   5. the "in_making_process" entry
//   6. the shards of the mempool map
//
// The entries (3 to 6) are blocking reader-writer locks held only inside the plain functions
// given to the accessors below, never across a wait. Code that needs two or more entries at once
// uses the accessors that take several (update_leader_and_turn, read_decision), which take them
// in this order; nothing else nests them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/runtime/concurrent_map.hpp"
#include "src/records/transaction.hpp"
#include "src/records/value_forms.hpp"

namespace events {

inline constexpr std::string_view kTurnKey = "turn";
inline constexpr std::string_view kLeaderKey = "leader";
inline constexpr std::string_view kInMakingKey = "in_making_process";

// The clock every leader deadline is set and read against: steady, so that a step of the system
// clock neither ends a leader's wait early nor keeps a time-out from being acted on.
using DeadlineClock = std::function<std::chrono::steady_clock::time_point()>;
// The UTC clock of what is shown: the deadline in the log.
using UtcClock = std::function<std::chrono::system_clock::time_point()>;

struct TurnState {
  std::optional<std::uint64_t> patience;
  bool turn = false;
};

struct LeaderRecord {
  std::optional<records::PeerId> leader;
  std::uint64_t wait_secs = 0;
  std::chrono::steady_clock::time_point deadline;  // on the run's DeadlineClock
  bool timer_ready = true;  // no leader timer started for the current leader yet
};

class SharedCells {
 public:
  // The initial contents: an empty mempool, turn off, no leader with its deadline now and
  // timer_ready set, no block in the making.
  SharedCells() {
    turn_.insert(std::string(kTurnKey), TurnState{});
    leader_.insert(std::string(kLeaderKey),
                   LeaderRecord{std::nullopt, 0, std::chrono::steady_clock::now(), true});
    in_making_.insert(std::string(kInMakingKey), false);
  }
  SharedCells(const SharedCells&) = delete;
  SharedCells& operator=(const SharedCells&) = delete;

  // The current time on the run's deadline clock: every deadline is set from it and every test
  // of a deadline reads it here.
  std::chrono::steady_clock::time_point now() const { return clock_(); }
  // The current UTC time, for what is shown.
  std::chrono::system_clock::time_point utc_now() const { return utc_clock_(); }
  // Replace the clocks (suites that hold deadlines still, or step the system clock). Only before
  // the run's tasks start: they read them without a lock.
  void set_clock(DeadlineClock clock) { clock_ = std::move(clock); }
  void set_utc_clock(UtcClock clock) { utc_clock_ = std::move(clock); }

  runtime::ConcurrentMap<records::Transaction>& mempool() { return mempool_; }
  const runtime::ConcurrentMap<records::Transaction>& mempool() const { return mempool_; }

  TurnState turn() const { return *turn_.get(kTurnKey); }
  LeaderRecord leader() const { return *leader_.get(kLeaderKey); }
  bool in_making_process() const { return *in_making_.get(kInMakingKey); }
  void set_in_making_process(bool making) {
    in_making_.update(kInMakingKey, [making](bool& value) { value = making; });
  }

  // Runs `change(TurnState&)` with the "turn" entry held for update.
  template <class F>
  void update_turn(F&& change) {
    turn_.update(kTurnKey, std::forward<F>(change));
  }
  // Runs `change(LeaderRecord&)` with the "leader" entry held for update.
  template <class F>
  void update_leader(F&& change) {
    leader_.update(kLeaderKey, std::forward<F>(change));
  }
  // Runs `change(LeaderRecord&, TurnState&)` with both held for update, "leader" first.
  template <class F>
  void update_leader_and_turn(F&& change) {
    leader_.update(kLeaderKey, [this, &change](LeaderRecord& leader) {
      turn_.update(kTurnKey, [&](TurnState& turn) { change(leader, turn); });
    });
  }
  // Answers `look(const LeaderRecord&, const TurnState&, bool in_making, std::size_t mempool
  // size)` with the three entries held for reading in the lock order, then the mempool counted:
  // one consistent picture for a decision.
  template <class F>
  auto read_decision(F&& look) const {
    return *leader_.read(kLeaderKey, [this, &look](const LeaderRecord& leader) {
      return *turn_.read(kTurnKey, [this, &look, &leader](const TurnState& turn) {
        return *in_making_.read(kInMakingKey, [this, &look, &leader, &turn](bool in_making) {
          return look(leader, turn, in_making, mempool_.size());
        });
      });
    });
  }

 private:
  DeadlineClock clock_ = [] { return std::chrono::steady_clock::now(); };
  UtcClock utc_clock_ = [] { return std::chrono::system_clock::now(); };
  runtime::ConcurrentMap<records::Transaction> mempool_;
  runtime::ConcurrentMap<TurnState> turn_;
  runtime::ConcurrentMap<LeaderRecord> leader_;
  runtime::ConcurrentMap<bool> in_making_;
};

}  // namespace events
