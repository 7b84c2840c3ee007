#include "tools/devnet/events.hpp"

#include <mutex>

namespace devnet {

void EventLog::append(Event event) {
  {
    std::lock_guard lock(async_->mutex());
    events_.push_back(std::move(event));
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
  changed_.wait_for(lock, limit, [&] { return (found = find(match, from)).has_value(); });
  return found;
}

boost::asio::awaitable<Event> EventLog::next(Match match, std::size_t from) {
  std::optional<Event> found;
  co_await async_->wait_until([&] { return (found = find(match, from)).has_value(); });
  co_return *found;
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
