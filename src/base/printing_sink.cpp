/*
 * Writes each event as one flushed line, built before the lock is taken.
 */
#include "src/base/printing_sink.hpp"

namespace base {

void PrintingSink::emit_event(std::string_view name, const EventPayload& payload) {
  const std::string line = std::string(name) + " " + payload.json_text() + "\n";
  std::lock_guard lock(mutex_);
  out_ << line << std::flush;
}

}  // namespace base
