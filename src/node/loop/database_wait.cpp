/*
 * Tells a failed call's own error from a database that is away, by pinging until it answers, the
 * deadline passes or a stop is requested.
 */
#include "src/node/loop/database_wait.hpp"

#include <string>
#include <thread>

#include "src/base/write_log.hpp"
#include "src/node/loop/loop_state.hpp"
#include "src/store/db.hpp"

namespace node {

DatabaseWait::After DatabaseWait::after_failure(
    std::chrono::steady_clock::time_point deadline) const {
  if (limit.count() == 0) return After::kStands;
  if (answers()) return After::kAnswering;
  base::write_log(std::string(kDatabaseWaiting));
  sink.emit_text("status", std::string(kDatabaseWaiting));
  // The ping above has already failed, so stop and deadline are tested before the first pause.
  // They are tested only between pings, so the wait can overrun the deadline by a pause and a
  // ping.
  do {
    if (stop.stop_requested()) return After::kStands;
    if (std::chrono::steady_clock::now() >= deadline) {
      base::write_log(std::string(kDatabaseGaveUp) + std::to_string(limit.count()) + " ms");
      return After::kStands;
    }
    std::this_thread::sleep_for(pause);
  } while (!answers());
  base::write_log(std::string(kDatabaseBack));
  sink.emit_text("status", std::string(kDatabaseBack));
  return After::kCameBack;
}

DatabaseWait database_wait(const mongo::Database& db, base::EventSink& sink,
                           std::chrono::milliseconds limit) {
  // The lambda keeps its own copy of the handle, but the sink is held by reference and must
  // outlive the wait.
  return DatabaseWait{[db] { return store::server_answers(db); }, sink, limit};
}

DatabaseWait database_wait(const LoopInputs& in) {
  return database_wait(in.db, *in.sink, in.settings.db_outage_limit);
}

}  // namespace node
