#pragma once
// The writes of the kept ledger (src/store/kept_ledger.hpp), off the path from one block to the
// next: a block is stored and booked in the run's ledger at once (ledger_keeping.hpp), and its
// kept change is queued here; one thread of the writer's own writes the changes in their order,
// each whole (the head after the rest) and each waiting out an outage (`wait`). One per run of
// the event loop.
//
// What a check reads does not lag: the hashes a run books are in its ledger's memory, and the
// store is asked only about older ones (note_kept_hashes), which the queue never holds. A start
// reads the kept form only before the run's writer exists.
//
// Guarantees of the kept form, whatever is queued:
// - A change that is not written (a failure, a change dropped by settle or close) stops keeping:
//   every later change is dropped too, so the head stays at a block older than the newest stored
//   one, which the next start rebuilds (src/node/sync/ledger_rebuild.hpp). The failure is logged
//   (kKeepLedgerFailed + the client's message). A rebuild writes the form whole and then resume()
//   keeps again.
// - A write that failed because the database stopped answering past the wait's limit is the
//   node's as much as a failed store: the next keep() answers it, so the caller ends as it does
//   when a store fails.
// - Before anything wipes, restores or rebuilds the database, settle() (or close()) returns: no
//   change queued before it lands after.
// - A full queue (`capacity` changes) makes keep() wait for room; nothing is dropped for room.
//
// Thread safety: every member may be called from any thread. Its lock "kept writer" is a leaf:
// nothing else is taken while it is held, and it is released across every wait.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "platform/mongo/client.hpp"
#include "platform/runtime/lock_order.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/store/kept_ledger.hpp"

namespace node {

inline constexpr std::string_view kKeepLedgerFailed = "Failed to keep the ledger: ";
// Logged after kKeepLedgerFailed when settle or close drops queued changes.
inline constexpr std::string_view kKeptChangesDropped =
    "changes left unwritten, the next start rebuilds the ledger";
inline constexpr std::size_t kKeptQueueBound = 1024;

class KeptWriter {
 public:
  // Starts the writer's thread; `wait`'s sink must outlive the writer.
  KeptWriter(mongo::Database db, DatabaseWait wait, std::size_t capacity = kKeptQueueBound);
  KeptWriter(const KeptWriter&) = delete;
  KeptWriter& operator=(const KeptWriter&) = delete;
  // close(0): what is still queued is dropped.
  ~KeptWriter();

  // Queues `change` after every change before it, waiting for room while the queue is full.
  // Fails with kKeepLedgerFailed + the client's message when an earlier write failed because the
  // database stopped answering; a change that comes after keeping stopped otherwise, or after
  // close(), is dropped.
  std::expected<void, std::string> keep(store::KeptBlock change);

  // Waits at most `limit` for every queued change to be written. What is left then is dropped,
  // the write under way stops waiting for the database and is awaited (one request to the
  // client at most), and keeping stops. True when every change was written and keeping goes on.
  bool settle(std::chrono::milliseconds limit);

  // Keeps again after keeping stopped, for after a rebuild has written the kept form whole.
  void resume();

  // Later changes are dropped; then settle(limit), and the thread ends.
  void close(std::chrono::milliseconds limit);

  // Whether the changes given to keep() are written (none was left unwritten since the start
  // or the last resume).
  bool keeping() const;

 private:
  void write_queued(const std::stop_token& ended);
  // Under the lock: the queue is dropped and keeping stops.
  void stop_keeping();

  const mongo::Database db_;
  const DatabaseWait wait_;
  const std::size_t capacity_;

  mutable runtime::CheckedMutex<std::mutex> mutex_{"kept writer"};
  std::condition_variable_any changed_;  // the queue, the write under way or keeping changed
  std::deque<store::KeptBlock> queue_;
  bool writing_ = false;  // a change taken from the queue is being written
  bool keeping_ = true;
  bool closed_ = false;              // by close(): what keep() is given is dropped
  std::optional<std::string> lost_;  // the database stopped answering: for the next keep()
  std::stop_source cut_;             // requested by settle: the write under way stops waiting
  std::jthread thread_;              // last: it starts once the rest is set
};

}  // namespace node
