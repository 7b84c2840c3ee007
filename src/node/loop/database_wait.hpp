#pragma once
// Patience with a chain database that is away for a while: a server that restarts, a replica set
// that elects a new primary (about ten seconds). A call that fails while the database answers no
// ping is run again once it answers, for as long as the wait's limit (settings.db_outage_limit)
// from the call's first failure. The window is told (`status` kDatabaseWaiting, then
// kDatabaseBack once it answers again) and the log has both lines; past the limit the log says
// so (kDatabaseGaveUp + the limit + " ms") and the call's last failure is the answer, which its
// caller handles as it always has (most end the node). A wait whose `stop` is requested gives up
// at its next ping, as if past its limit.
//
// Only calls that are safe to run twice go through here: reads, updates that set a value,
// deletes by filter, and stores that look for what they store first (chain::store_block). A
// first failure that finds the database answering is run once more at once, without a wait: the
// call may have waited out the client's server selection while a server that was away came back.
// A failure after that, while the database answers, is the call's own and is the answer.
//
// Blocking: run() works on the caller's thread (the offload's, in the node), pausing between
// pings; its sink may be called from any thread (base::EventSink).

#include <chrono>
#include <concepts>
#include <functional>
#include <stop_token>
#include <string_view>
#include <type_traits>

#include "platform/mongo/client.hpp"
#include "src/base/event_sink.hpp"

namespace node {

struct LoopInputs;

inline constexpr std::string_view kDatabaseWaiting = "Database is not answering, waiting for it...";
inline constexpr std::string_view kDatabaseBack = "Database is answering again";
inline constexpr std::string_view kDatabaseGaveUp = "Database did not answer for ";

// Between two pings of a database that does not answer (each ping itself waits up to the
// client's server-selection time).
inline constexpr std::chrono::milliseconds kDatabasePingPause{250};

struct DatabaseWait {
  std::function<bool()> answers;  // store::server_answers, or a suite's stand-in
  base::EventSink& sink;
  std::chrono::milliseconds limit;
  std::chrono::milliseconds pause = kDatabasePingPause;
  std::stop_token stop{};  // none: the limit alone ends the wait

  // `call`'s answer, once it succeeds (its result converts to true) or its failure stands.
  template <std::invocable Call>
  requires std::constructible_from<bool, std::invoke_result_t<Call&>> std::invoke_result_t<Call&>
  run(Call&& call)
  const {
    auto result = call();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool first = true;
    while (!static_cast<bool>(result)) {
      const After after = after_failure(deadline);
      if (after == After::kStands || (after == After::kAnswering && !first)) break;
      first = false;
      result = call();
    }
    return result;
  }

 private:
  enum class After {
    kCameBack,   // it did not answer, then did: the call is to run again
    kAnswering,  // it answers at once: the call's own failure, unless the server came back
                 // during it
    kStands,     // past the limit, stopped, or a limit of 0: the failure stands
  };
  // After a failure: waits while the database does not answer, until `deadline`.
  // A limit of 0 waits for nothing and pings nothing.
  After after_failure(std::chrono::steady_clock::time_point deadline) const;
};

// The wait for `db`: store::server_answers over it, the caller's sink and limit.
DatabaseWait database_wait(const mongo::Database& db, base::EventSink& sink,
                           std::chrono::milliseconds limit);
// The wait of one run of the event loop: its database, its sink, settings.db_outage_limit.
DatabaseWait database_wait(const LoopInputs& in);

}  // namespace node
