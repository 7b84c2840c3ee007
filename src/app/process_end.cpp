/*
 * Lets a fatal end wait for its reader while other threads may still end the process. node_ends
 * keeps the first non-zero code and sleeps on closed_; person_closes sets ended_ and wakes the
 * sleepers, which return without calling end_. Both read the kept code under mutex_ and call end_
 * unlocked.
 */
#include "src/app/process_end.hpp"

namespace app {

ProcessEnd::ProcessEnd(std::shared_ptr<base::EventSink> page,
                       std::chrono::milliseconds readable_for, End end)
    : page_(std::move(page)), readable_for_(readable_for), end_(std::move(end)) {}

void ProcessEnd::node_ends(int code) {
  if (code == 0) {
    end_(code);
    return;
  }
  std::unique_lock lock(mutex_);
  if (!fatal_code_) {
    fatal_code_ = code;
    // Held during the emit, the mutex would keep person_closes waiting on a slow page.
    lock.unlock();
    page_.show_fatal_reason();
    lock.lock();
  }
  // A person who closes meanwhile ends the process there; this caller then has nothing to do.
  if (closed_.wait_for(lock, readable_for_, [this] { return ended_; })) {
    return;
  }
  ended_ = true;
  const int ending = *fatal_code_;
  lock.unlock();
  closed_.notify_all();
  end_(ending);
}

void ProcessEnd::emit_event(std::string_view name, const base::EventPayload& payload) {
  page_.emit_event(name, payload);
}

void ProcessEnd::person_closes(int code) {
  int ending = code;
  {
    std::lock_guard lock(mutex_);
    if (fatal_code_) {
      ending = *fatal_code_;
    }
    ended_ = true;
  }
  closed_.notify_all();
  end_(ending);
}

}  // namespace app
