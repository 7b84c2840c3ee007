#include "platform/runtime/async_mutex.hpp"

namespace runtime::detail {

boost::asio::awaitable<void> LockCore::acquire() {
  // release() hands a contended lock straight to the first waiter (held_ stays set), so a
  // newcomer never overtakes the queue.
  co_await wait([this] {
    if (!held_) {
      held_ = true;
      return true;
    }
    return false;
  });
}

bool LockCore::try_acquire() {
  std::lock_guard lock(mutex_);
  if (held_) {
    return false;
  }
  held_ = true;
  return true;
}

void LockCore::release() {
  std::optional<WaitHandler> next;
  {
    std::lock_guard lock(mutex_);
    next = take_first_waiter();
    held_ = next.has_value();
  }
  if (next) {
    complete_waiter(std::move(*next), {});
  }
}

}  // namespace runtime::detail
