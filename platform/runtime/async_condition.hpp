#pragma once
// An asynchronous condition over state the caller keeps behind mutex(): wait_until(ready)
// suspends the coroutine until ready(), run while holding the mutex, answers true; whoever
// changes the state does so holding the mutex and then calls notify_all(). A waiter that is
// aborted leaves with operation_aborted like every other wait of the runtime.
//
// Thread safety: any number of waiters and notifiers on any threads.

#include <boost/asio/awaitable.hpp>
#include <mutex>

#include "platform/runtime/detail/waiters.hpp"

namespace runtime {

class AsyncCondition : public detail::Waiters {
 public:
  std::mutex& mutex() { return mutex_; }

  template <class Ready>
  boost::asio::awaitable<void> wait_until(Ready ready) {
    for (;;) {
      bool satisfied = false;
      co_await wait([&] { return satisfied = ready(); });
      if (satisfied) {
        co_return;
      }
    }
  }

  // REQUIRES: the caller does not hold mutex().
  void notify_all() {
    std::vector<detail::WaitHandler> woken;
    {
      std::lock_guard lock(mutex_);
      woken = take_all_waiters();
    }
    detail::complete_all(std::move(woken));
  }
};

}  // namespace runtime
