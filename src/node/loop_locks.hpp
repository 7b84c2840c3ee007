#pragma once
// The two asynchronous locks of the event loop, SyncState and stop_reason, and the one way to
// take them. The order of every lock of the loop's shared state is written in cells.hpp: SyncState
// first, then stop_reason, then the cell entries. A branch that needs both takes them with
// lock_sync_then_stop(); Held releases stop_reason before SyncState.
//
// A lock may be held across a wait only when that wait has a time limit (the database client's
// server selection, the HTTP client's time-outs); a wait for a peer's answer is never made
// while one is held: replies come back as events.

#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/async_mutex.hpp"
#include "src/node/sync_state.hpp"

namespace events {

// The text the loop leaves for the network task: why it stopped.
using StopReason = runtime::AsyncMutex<std::string>;

struct LoopLocks {
  runtime::AsyncMutex<SyncState> sync_state{new_sync_state()};
  std::shared_ptr<StopReason> stop_reason;

  // What a branch holds. Members are released in reverse order: stop_reason, then SyncState.
  struct Held {
    std::optional<runtime::AsyncMutex<SyncState>::Guard> sync;
    std::optional<StopReason::Guard> stop;

    SyncState& state() const { return **sync; }
    // Empties the locked stop_reason, then appends `text`.
    void replace_stop_reason(std::string_view text) const {
      (*stop)->clear();
      (*stop)->append(text);
    }
  };

  boost::asio::awaitable<Held> lock_sync_then_stop() {
    Held held;
    held.sync.emplace(co_await sync_state.lock());
    held.stop.emplace(co_await stop_reason->lock());
    co_return held;
  }
  boost::asio::awaitable<Held> lock_sync() {
    Held held;
    held.sync.emplace(co_await sync_state.lock());
    co_return held;
  }
  boost::asio::awaitable<Held> lock_stop() {
    Held held;
    held.stop.emplace(co_await stop_reason->lock());
    co_return held;
  }
};

}  // namespace events
