#pragma once
// The sink of the headless program: one line per event on an output stream, the event's name,
// a blank and its payload as JSON ("status \"Check your internet...\""). Lines of events emitted
// at once from several threads never interleave.

#include <mutex>
#include <ostream>

#include "src/base/event_sink.hpp"

namespace base {

class PrintingSink final : public EventSink {
 public:
  // `out` must outlive the sink.
  explicit PrintingSink(std::ostream& out) : out_(out) {}
  void emit_event(std::string_view name, const EventPayload& payload) override;

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

}  // namespace base
