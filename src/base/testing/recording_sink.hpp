#pragma once
// For tests: a sink that keeps every event in order and lets a test wait for one.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/base/event_sink.hpp"

namespace base::testing {

struct RecordedEvent {
  std::string name;
  EventPayload payload;
  std::chrono::steady_clock::time_point at;  // when it was emitted
};

class RecordingSink final : public EventSink {
 public:
  void emit_event(std::string_view name, const EventPayload& payload) override {
    // Stamped before the lock: a waiter scanning the events does not delay the stamp.
    const auto at = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), payload, at});
    }
    changed_.notify_all();
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payload values of the events named `name`, in order.
  std::vector<std::string> values_of(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& event : events()) {
      if (event.name == name) {
        values.push_back(event.payload.value);
      }
    }
    return values;
  }
  // Waits until an event named `name` whose value satisfies `match` has been emitted (at any
  // time, earlier ones included); false when `limit` passed first.
  bool wait_for(
      std::string_view name,
      const std::function<bool(const std::string&)>& match = [](auto&) { return true; },
      std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& event : events_) {
        if (event.name == name && match(event.payload.value)) {
          return true;
        }
      }
      return false;
    });
  }
  // Waits until `holds(events so far)` is true; false when `limit` passed first. `holds` runs
  // under the sink's lock: it must not call the sink.
  bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& holds,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return holds(events_); });
  }
  // Waits until `count` events named `name` with the value `value` have been emitted.
  bool wait_for_count(std::string_view name, const std::string& value, std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return wait_until(
        [&](const std::vector<RecordedEvent>& events) {
          return static_cast<std::size_t>(
                     std::count_if(events.begin(), events.end(), [&](const RecordedEvent& event) {
                       return event.name == name && event.payload.value == value;
                     })) >= count;
        },
        limit);
  }
  bool wait_for_value(std::string_view name, const std::string& value,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return wait_for(
        name, [&value](const std::string& seen) { return seen == value; }, limit);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

}  // namespace base::testing
