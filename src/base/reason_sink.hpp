#pragma once
// The reason of a fatal end, where the person looks. The node ends the process from wherever it
// finds a fault it cannot go on from, and most such paths only log the reason, last of all (a
// database away past its wait, a store that failed). A ReasonSink stands between the node and its
// window or console: it passes every event on and remembers the latest "error", and
// show_fatal_reason() emits "error" with the latest log line (last_message) unless that is the
// error just passed on, so the reason is shown once before the process ends.
//
// Thread safety: either member may be called from any thread, several at once.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "src/base/event_sink.hpp"

namespace base {

class ReasonSink final : public EventSink {
 public:
  explicit ReasonSink(std::shared_ptr<EventSink> out) : out_(std::move(out)) {}

  void emit_event(std::string_view name, const EventPayload& payload) override;
  void show_fatal_reason();

 private:
  std::shared_ptr<EventSink> out_;
  std::mutex mutex_;  // guards last_error_; never held while an event is passed on
  std::string last_error_;
};

}  // namespace base
