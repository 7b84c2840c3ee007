#pragma once
// The suspension primitive under the channel, the lock and the task join: a FIFO of suspended
// coroutines behind a std::mutex. A coroutine waits with wait(ready); a notifier takes waiters
// while it holds the mutex and completes them after releasing it, each on its own executor.
// A waiting coroutine that is cancelled (runtime::TaskHandle::abort, a lost timeout race) leaves
// the queue and resumes with boost::asio::error::operation_aborted, thrown as a system_error.
//
// The cancellation slot of an awaiting coroutine is touched only on that coroutine's executor;
// cancel coroutines that run on a strand (runtime::spawn makes one per task).

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace runtime::detail {

using WaitHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

// Resumes the waiter of `handler` on its executor with `error`.
void complete_waiter(WaitHandler handler, boost::system::error_code error);

class Waiters : public std::enable_shared_from_this<Waiters> {
 public:
  virtual ~Waiters() = default;

  // Suspends until a notifier takes this waiter, unless `ready()`, run while holding mutex_,
  // answers true first. Throws boost::system::system_error when cancelled.
  template <class Ready>
  boost::asio::awaitable<void> wait(Ready ready) {
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                         void(boost::system::error_code)>(
        [this, &ready](auto raw_handler) { this->park(std::move(raw_handler), ready); },
        boost::asio::use_awaitable);
  }

  // The same, giving up at `deadline`: false when it passed before a notifier took the waiter.
  // The deadline is a timer of the waiter's own that completes it with an error code, so a
  // wait that runs out throws nothing. REQUIRES: the awaiting coroutine runs on a strand.
  template <class Ready>
  boost::asio::awaitable<bool> timed_wait(Ready ready,
                                          std::chrono::steady_clock::time_point deadline) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
    constexpr auto kNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);
    auto [error] =
        co_await boost::asio::async_initiate<decltype(kNoThrow), void(boost::system::error_code)>(
            [this, &ready, &timer](auto raw_handler) {
              if (auto id = park(std::move(raw_handler), ready)) {
                timer.async_wait([owner = weak_from_this(), id = *id](boost::system::error_code e) {
                  if (!e) {
                    resume(owner, id, boost::asio::error::timed_out);
                  }
                });
              }
            },
            kNoThrow);
    if (error == boost::asio::error::timed_out) {
      co_return false;
    }
    if (error) {
      throw boost::system::system_error(error);
    }
    co_return true;
  }

 protected:
  // REQUIRES: mutex_ held. Complete what they answer after releasing it.
  std::optional<WaitHandler> take_first_waiter();
  std::vector<WaitHandler> take_all_waiters();
  bool has_waiters() const { return !queue_.empty(); }

  mutable std::mutex mutex_;

 private:
  // Queues the waiter of `raw_handler`, answering its id, or completes it at once when
  // `ready()` answers true.
  template <class RawHandler, class Ready>
  std::optional<std::uint64_t> park(RawHandler raw_handler, Ready& ready) {
    // Wrapping installs the wrapper's own state in the raw handler's slot, so the canceller
    // goes into the wrapper's slot. The type-erased handler's executor cannot be asked for
    // blocking.never later, so the never-blocking executor is bound here: a strand would
    // otherwise resume a waiter completed from inside it inline.
    auto executor = boost::asio::require(boost::asio::get_associated_executor(raw_handler),
                                         boost::asio::execution::blocking.never);
    WaitHandler handler(boost::asio::bind_executor(executor, std::move(raw_handler)));
    std::unique_lock lock(mutex_);
    if (ready()) {
      lock.unlock();
      complete_waiter(std::move(handler), {});
      return std::nullopt;
    }
    const std::uint64_t id = next_id_++;
    auto slot = handler.get_cancellation_slot();
    if (slot.is_connected()) {
      slot.template emplace<Canceller>(weak_from_this(), id);
    }
    queue_.push_back(Entry{id, std::move(handler)});
    return id;
  }

  // Completes waiter `id` of `owner` with `error`, unless a notifier took it already.
  static void resume(const std::weak_ptr<Waiters>& owner, std::uint64_t id,
                     boost::system::error_code error);

  struct Entry {
    std::uint64_t id;
    WaitHandler handler;
  };
  struct Canceller {
    std::weak_ptr<Waiters> owner;
    std::uint64_t id;
    void operator()(boost::asio::cancellation_type type);
  };
  std::optional<WaitHandler> take_waiter(std::uint64_t id);

  // A list, so that removing a waiter never move-assigns the others: Boost 1.81's
  // any_completion_handler move assignment recurses without end.
  std::list<Entry> queue_;
  std::uint64_t next_id_ = 0;
};

// Completes every handler of `handlers` successfully.
void complete_all(std::vector<WaitHandler> handlers);

}  // namespace runtime::detail
