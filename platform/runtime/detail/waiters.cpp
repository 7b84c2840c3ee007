/*
 * Moves suspended waits out of a queue and completes them, normally or with an error. The take
 * functions don't lock, so callers hold mutex_ while taking and complete the handler after
 * unlocking, since a resumed coroutine may need that mutex. Whoever removes an entry completes it,
 * so a notifier and a cancellation can't both resume one wait.
 */
#include "platform/runtime/detail/waiters.hpp"

#include <utility>

namespace runtime::detail {

void complete_waiter(WaitHandler handler, boost::system::error_code error) {
  std::move(handler).complete(error);
}

void complete_all(std::vector<WaitHandler> handlers) {
  for (auto& handler : handlers) {
    complete_waiter(std::move(handler), {});
  }
}

std::optional<WaitHandler> Waiters::take_first_waiter() {
  if (queue_.empty()) {
    return std::nullopt;
  }
  WaitHandler handler = std::move(queue_.front().handler);
  queue_.erase(queue_.begin());
  return handler;
}

std::vector<WaitHandler> Waiters::take_all_waiters() {
  std::vector<WaitHandler> handlers;
  handlers.reserve(queue_.size());
  for (auto& entry : queue_) {
    handlers.push_back(std::move(entry.handler));
  }
  queue_.clear();
  return handlers;
}

// Positions shift as others leave, so the id decides: with 4, 5, 6 queued, taking 5 leaves 4, 6,
// and a second take of 5 finds nothing.
std::optional<WaitHandler> Waiters::take_waiter(std::uint64_t id) {
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->id == id) {
      WaitHandler handler = std::move(it->handler);
      queue_.erase(it);
      return handler;
    }
  }
  return std::nullopt;
}

void Waiters::resume(const std::weak_ptr<Waiters>& owner, std::uint64_t id,
                     boost::system::error_code error) {
  // Holds the object until completion ends; a late call after its destruction does nothing.
  auto self = owner.lock();
  if (!self) {
    return;
  }
  std::optional<WaitHandler> handler;
  {
    std::lock_guard lock(self->mutex_);
    handler = self->take_waiter(id);
  }
  // A waiter a notifier already took resumes normally; a cancellation reaches its next wait.
  if (handler) {
    complete_waiter(std::move(*handler), error);
  }
}

void Waiters::Canceller::operator()(boost::asio::cancellation_type type) {
  if ((type & boost::asio::cancellation_type::all) == boost::asio::cancellation_type::none) {
    return;
  }
  resume(owner, id, boost::asio::error::operation_aborted);
}

}  // namespace runtime::detail
