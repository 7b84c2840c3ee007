/*
 * Keeps urgent and other events in two deques under the condition's mutex; push wakes the
 * coroutine waiting in pop, which takes from one of them.
 */
#include "platform/p2p/host/host_event_queue.hpp"

#include <utility>

namespace p2p {

void HostEventQueue::push(HostEvent event, bool urgent) {
  {
    std::lock_guard lock(condition_->mutex());
    (urgent ? urgent_ : others_).push_back(std::move(event));
  }
  condition_->notify_all();
}

std::size_t HostEventQueue::waiting(bool urgent) {
  std::lock_guard lock(condition_->mutex());
  return (urgent ? urgent_ : others_).size();
}

Awaitable<HostEvent> HostEventQueue::pop() {
  co_await condition_->wait_until([this] { return !urgent_.empty() || !others_.empty(); });
  // With one coroutine in pop, nothing is removed between the wait and this lock.
  std::lock_guard lock(condition_->mutex());
  std::deque<HostEvent>& from =
      turns_.urgent_next(!urgent_.empty(), !others_.empty()) ? urgent_ : others_;
  HostEvent event = std::move(from.front());
  from.pop_front();
  co_return event;
}

}  // namespace p2p
