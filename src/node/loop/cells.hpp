#pragma once
// The cells of one run of the event loop: the typed values that the loop, its branches, the
// tasks it starts on its executor and the operations it calls share.
//
//   cell               holds                                  touched by          lock
//   turn               TurnState: the own node is the next    the loop's strand   none
//                      leader, with a patience count
//   leader             LeaderRecord: the current or next      the loop's strand   none
//                      leader and its deadline
//   in_making_process  a block is being made                  the loop's strand   none
//   mempool            transaction hash -> pending            any thread          "mempool"
//                      Transaction
//   ledger             what the stored chain holds for the    any thread          "ledger"
//                      transaction rule (shared_ledger.hpp)
//
// The loop, its branches and the tasks it starts on its executor (the mempool task among them)
// all run on the loop's strand, one handler at a time, so the first three need no lock: they are
// StrandOwned, and once the run binds them to its strand a debug build aborts on a use from any
// other thread. The mempool is also read and changed by block syncing, which runs on the
// offload's threads while the loop waits for it, and by whoever watches the node (a benchmark
// counts it): its shards have the checked lock "mempool".
//
// Lock order (checked in debug builds, lock_order.hpp): "mempool" and "ledger" are leaves. Nothing
// else is taken while a shard is held, and no two shards are held at once; "run tasks"
// (run_tasks.hpp) and "kept writer" (kept_writer.hpp), the loop state's only other blocking
// locks, are leaves as well. No lock of the
// loop is held across a wait.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/runtime/concurrent_map.hpp"
#include "platform/runtime/strand_owned.hpp"
#include "src/node/loop/shared_ledger.hpp"
#include "src/records/transaction.hpp"
#include "src/records/value_forms.hpp"

namespace node {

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
  // The header hash of the newest block the current wait was started after ("" without one).
  std::string after;
};

// Shared by the run's tasks (which hold it for as long as they live); its initial contents are an
// empty mempool, turn off, no leader with its deadline now and timer_ready set, no block in the
// making.
struct LoopCells {
  LoopCells() = default;
  LoopCells(const LoopCells&) = delete;
  LoopCells& operator=(const LoopCells&) = delete;

  // Binds the strand's cells to the loop's strand, before the run shares them.
  void bind(const boost::asio::any_io_executor& strand) {
    turn.bind(strand);
    leader.bind(strand);
    in_making_process.bind(strand);
  }

  // The current time on the run's deadline clock: every deadline is set from it and every test
  // of a deadline reads it here.
  std::chrono::steady_clock::time_point now() const { return clock_(); }
  // The current UTC time, for what is shown.
  std::chrono::system_clock::time_point utc_now() const { return utc_clock_(); }
  // Replace the clocks (suites that hold deadlines still, or step the system clock). Only before
  // the run's tasks start: they read them without a lock.
  void set_clock(DeadlineClock clock) { clock_ = std::move(clock); }
  void set_utc_clock(UtcClock clock) { utc_clock_ = std::move(clock); }

  runtime::StrandOwned<TurnState> turn{"turn"};
  runtime::StrandOwned<LeaderRecord> leader{
      "leader", LeaderRecord{std::nullopt, 0, std::chrono::steady_clock::now(), true, {}}};
  runtime::StrandOwned<bool> in_making_process{"in_making_process", false};
  runtime::ConcurrentMap<records::Transaction> mempool{"mempool"};
  SharedLedger ledger;

 private:
  DeadlineClock clock_ = [] { return std::chrono::steady_clock::now(); };
  UtcClock utc_clock_ = [] { return std::chrono::system_clock::now(); };
};

}  // namespace node
