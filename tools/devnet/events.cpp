/*
 * Keeps a bounded, ordered log of events that threads and coroutines can wait on, and turns events
 * into text. A position counts events since the log began, so the event at deque index i has
 * position dropped_ + i, and readers convert between the two. Appending, reading and both blocking
 * waits take the one mutex held by async_. An append then wakes blocked threads through changed_
 * and coroutines through async_.
 */
#include "tools/devnet/events.hpp"

#include <algorithm>
#include <mutex>

namespace devnet {

void EventLog::append(Event event) {
  {
    std::lock_guard lock(async_->mutex());
    events_.push_back(std::move(event));
    // With a capacity of 3, the fourth append leaves 3 events and dropped_ at 1, so size() still
    // grows to 4 and positions handed out earlier stay valid.
    if (events_.size() > capacity_) {
      events_.pop_front();
      ++dropped_;
    }
  }
  changed_.notify_all();
  async_->notify_all();
}

std::vector<Event> EventLog::snapshot() const {
  std::lock_guard lock(async_->mutex());
  return {events_.begin(), events_.end()};
}

std::size_t EventLog::size() const {
  std::lock_guard lock(async_->mutex());
  return dropped_ + events_.size();
}

std::optional<Event> EventLog::find(const Match& match, std::size_t from) const {
  // Taking the maximum first keeps the unsigned subtraction from wrapping: with dropped_ at 5, a
  // from of 3 starts at index 0 and a from of 7 at index 2.
  for (std::size_t i = std::max(from, dropped_) - dropped_; i < events_.size(); ++i) {
    if (match(events_[i])) {
      return events_[i];
    }
  }
  return std::nullopt;
}

std::optional<Event> EventLog::wait_for(const Match& match, std::chrono::milliseconds limit,
                                        std::size_t from) {
  std::unique_lock lock(async_->mutex());
  std::optional<Event> found;
  // The predicate is checked before the first sleep, so an event already logged answers at once.
  // It runs with the mutex held, so match must not call back into this log.
  changed_.wait_for(lock, limit, [&] { return (found = find(match, from)).has_value(); });
  return found;
}

std::vector<Event> EventLog::take_since(std::size_t& from, std::chrono::milliseconds limit) {
  std::unique_lock lock(async_->mutex());
  changed_.wait_for(lock, limit, [&] { return dropped_ + events_.size() > from; });
  const std::size_t first = std::max(from, dropped_) - dropped_;
  std::vector<Event> taken(
      events_.begin() + static_cast<std::ptrdiff_t>(std::min(first, events_.size())),
      events_.end());
  // Set under the same lock as the copy, so an append in between cannot be skipped or returned
  // twice.
  from = dropped_ + events_.size();
  return taken;
}

// match is taken by value so that the coroutine owns it while suspended.
boost::asio::awaitable<Event> EventLog::next(Match match, std::size_t from) {
  std::optional<Event> found;
  co_await async_->wait_until([&] { return (found = find(match, from)).has_value(); });
  co_return *found;
}

std::string_view event_kind_name(EventKind kind) {
  // A switch without a default: a kind added without its name fails the build.
  switch (kind) {
    case EventKind::kPeerConnected:
      return "peer connected";
    case EventKind::kPeerDisconnected:
      return "peer disconnected";
    case EventKind::kPeerSubscribed:
      return "peer subscribed";
    case EventKind::kHandshakeAnswered:
      return "handshake answered";
    case EventKind::kSyncMessage:
      return "sync message";
    case EventKind::kValidatorAnswered:
      return "validator answered";
    case EventKind::kBlockAppended:
      return "block appended";
    case EventKind::kBlockIgnored:
      return "block ignored";
    case EventKind::kGossipReceived:
      return "gossip received";
    case EventKind::kRelayAnnounced:
      return "relay announced";
    case EventKind::kBalanceAnswered:
      return "balance answered";
    case EventKind::kRelayListServed:
      return "relay list served";
    case EventKind::kTransactionSubmitted:
      return "transaction submitted";
    case EventKind::kRelayStopped:
      return "relay stopped";
    case EventKind::kRelayStarted:
      return "relay started";
    case EventKind::kChainCaughtUp:
      return "chain caught up";
  }
  return "unknown";
}

std::string describe(const Event& event) {
  std::string line(event_kind_name(event.kind));
  for (const auto& [name, value] :
       {std::pair{"relay", &event.relay}, std::pair{"peer", &event.peer},
        std::pair{"detail", &event.detail}, std::pair{"text", &event.text}}) {
    if (!value->empty()) {
      line += std::string(" ") + name + "=";
      // One line per event: a rejection text may hold line breaks.
      for (const char c : *value) {
        line += c == '\n' ? std::string_view("\\n") : std::string_view(&c, 1);
      }
    }
  }
  // Zero counts as unset, so a validator answer for an unknown peer prints no number.
  if (event.number != 0) {
    line += " number=" + std::to_string(event.number);
  }
  return line;
}

EventLog::Match of_kind(EventKind kind) {
  return [kind](const Event& event) { return event.kind == kind; };
}

EventLog::Match of_kind(EventKind kind, std::string relay) {
  return [kind, relay = std::move(relay)](const Event& event) {
    return event.kind == kind && event.relay == relay;
  };
}

}  // namespace devnet
