#pragma once
// An asynchronous lock around a value: lock() suspends the coroutine (never the thread) until
// the value is free, so it may be held across co_await. Waiters get the lock in the order they
// asked. A coroutine aborted while waiting leaves the queue without taking the lock.
//
// Thread safety: any number of coroutines on any threads may lock at once.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <utility>

#include "platform/runtime/detail/waiters.hpp"

namespace runtime {

namespace detail {
class LockCore : public Waiters {
 public:
  boost::asio::awaitable<void> acquire();
  bool try_acquire();
  // Hands the lock to the first waiter, or frees it.
  void release();

 private:
  bool held_ = false;
};
}  // namespace detail

template <class T>
class AsyncMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_) {
        owner_->core_->release();
      }
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    AsyncMutex* owner_;
  };

  explicit AsyncMutex(T value = T{})
      : core_(std::make_shared<detail::LockCore>()), value_(std::move(value)) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Guard> lock() {
    co_await core_->acquire();
    co_return Guard(this);
  }
  std::optional<Guard> try_lock() {
    if (!core_->try_acquire()) {
      return std::nullopt;
    }
    return Guard(this);
  }

 private:
  std::shared_ptr<detail::LockCore> core_;
  T value_;
};

}  // namespace runtime
