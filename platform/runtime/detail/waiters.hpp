#pragma once
// The suspension primitive under the channel, the lock and the task join: a FIFO of suspended
// coroutines behind a std::mutex. A coroutine waits with wait(ready); a notifier takes waiters
// while it holds the mutex and completes them after releasing it, each on its own executor.
// A waiting coroutine that is cancelled (runtime::TaskHandle::abort, a lost timeout race) leaves
// the queue and resumes with boost::asio::error::operation_aborted, thrown as a system_error.
//
// The cancellation slot of an awaiting coroutine is touched only on that coroutine's executor;
// cancel coroutines that run on a strand (runtime::spawn makes one per task).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runtime/strand.hpp"

namespace runtime::detail {

// A suspended coroutine's completion handler, kept in place: waiting allocates nothing. The
// handler's executor stays concrete inside, so resuming a waiter of a strand (every task's, see
// runtime::spawn) queues it on that strand directly, without converting executors.
class WaitHandler {
 public:
  template <class Handler>
  explicit WaitHandler(Handler handler) : ops_(&kOps<Handler>) {
    static_assert(sizeof(Handler) <= kCapacity && alignof(Handler) <= alignof(Storage) &&
                  std::is_nothrow_move_constructible_v<Handler>);
    std::construct_at(handler_of<Handler>(storage_), std::move(handler));
  }
  WaitHandler(WaitHandler&& other) noexcept : ops_(std::exchange(other.ops_, nullptr)) {
    if (ops_ != nullptr) {
      ops_->move(other.storage_, storage_);
    }
  }
  WaitHandler& operator=(WaitHandler&& other) noexcept {
    if (this != &other) {
      reset();
      ops_ = std::exchange(other.ops_, nullptr);
      if (ops_ != nullptr) {
        ops_->move(other.storage_, storage_);
      }
    }
    return *this;
  }
  WaitHandler(const WaitHandler&) = delete;
  WaitHandler& operator=(const WaitHandler&) = delete;
  ~WaitHandler() { reset(); }

  // Resumes the waiter on its executor with `error`, never inside this call: the notifier may
  // still be inside its own critical section. Leaves this handler empty.
  void complete(boost::system::error_code error) && {
    std::exchange(ops_, nullptr)->complete(storage_, error);
  }

 private:
  static constexpr std::size_t kCapacity = 4 * sizeof(void*);
  struct Storage {
    alignas(std::max_align_t) std::byte bytes[kCapacity];
  };

  struct Ops {
    void (*move)(Storage& from, Storage& to) noexcept;
    void (*destroy)(Storage& storage) noexcept;
    // Moves the handler out (the storage is then dead) and resumes it.
    void (*complete)(Storage& storage, boost::system::error_code error);
  };

  template <class Handler>
  static Handler* handler_of(Storage& storage) {
    return std::launder(reinterpret_cast<Handler*>(&storage));
  }

  // Queues `resumption` on the strand of type Strand that `executor` holds, if it holds one.
  template <class Strand, class Resumption>
  static bool queue_on(const boost::asio::any_io_executor& executor, Resumption& resumption) {
    const auto* strand = executor.template target<Strand>();
    if (strand == nullptr) {
      return false;
    }
    boost::asio::require(*strand, boost::asio::execution::blocking.never)
        .execute(std::move(resumption));
    return true;
  }

  template <class Handler>
  static void resume(Handler handler, boost::system::error_code error) {
    auto executor = boost::asio::get_associated_executor(handler);
    auto resumption = [handler = std::move(handler), error]() mutable {
      std::move(handler)(error);
    };
    if constexpr (std::is_same_v<decltype(executor), boost::asio::any_io_executor>) {
      if (queue_on<IoStrand>(executor, resumption) || queue_on<AnyStrand>(executor, resumption)) {
        return;
      }
    }
    boost::asio::require(executor, boost::asio::execution::blocking.never)
        .execute(std::move(resumption));
  }

  template <class Handler>
  static constexpr Ops kOps{
      [](Storage& from, Storage& to) noexcept {
        Handler* moved = handler_of<Handler>(from);
        std::construct_at(handler_of<Handler>(to), std::move(*moved));
        std::destroy_at(moved);
      },
      [](Storage& storage) noexcept { std::destroy_at(handler_of<Handler>(storage)); },
      [](Storage& storage, boost::system::error_code error) {
        Handler* held = handler_of<Handler>(storage);
        Handler handler(std::move(*held));
        std::destroy_at(held);
        resume(std::move(handler), error);
      },
  };

  void reset() {
    if (ops_ != nullptr) {
      std::exchange(ops_, nullptr)->destroy(storage_);
    }
  }

  const Ops* ops_;
  Storage storage_;
};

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
    // The slot is the coroutine's own: the canceller goes there before the handler is put away.
    auto slot = boost::asio::get_associated_cancellation_slot(raw_handler);
    WaitHandler handler(std::move(raw_handler));
    std::unique_lock lock(mutex_);
    if (ready()) {
      lock.unlock();
      complete_waiter(std::move(handler), {});
      return std::nullopt;
    }
    const std::uint64_t id = next_id_++;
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

  // Oldest first. A vector, not a deque: a deque allocates as it is made, and most of these
  // queues (one per channel, lock and task) never hold more than a waiter or two.
  std::vector<Entry> queue_;
  std::uint64_t next_id_ = 0;
};

// Completes every handler of `handlers` successfully.
void complete_all(std::vector<WaitHandler> handlers);

}  // namespace runtime::detail
