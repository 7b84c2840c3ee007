/*
 * Relays events and remembers the latest error to avoid showing it twice.
 */
#include "src/base/reason_sink.hpp"

#include "src/base/write_log.hpp"

namespace base {

void ReasonSink::emit_event(std::string_view name, const EventPayload& payload) {
  if (name == "error") {
    std::lock_guard lock(mutex_);
    last_error_ = payload.value;
  }
  out_->emit_event(name, payload);
}

void ReasonSink::show_fatal_reason() {
  const std::string reason = last_message();
  {
    // Released before emit_text, whose emit_event locks this same non-recursive mutex again.
    std::lock_guard lock(mutex_);
    if (reason == last_error_) return;
  }
  emit_text("error", reason);
}

}  // namespace base
