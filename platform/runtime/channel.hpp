#pragma once
// An unbounded multi-producer, single-consumer channel. Sending never waits. A send fails, and
// hands the value back, once the receiver is gone or closed. recv() answers std::nullopt when
// every sender is gone and the queue is empty. Values arrive in the order each sender sent them.
//
// recv_for() waits a limited time and never drops a value: one that arrives as the limit passes
// is returned or stays queued. (with_timeout(limit, rx.recv()) may drop it: when the receive and
// the timer complete together, the received value is discarded with the receive's result.)
//
// Thread safety: senders (copies included) may send from any thread at once; one coroutine at
// a time may wait in recv() or recv_for(). Abort while waiting leaves queued values in place.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/runtime/detail/fifo.hpp"
#include "platform/runtime/detail/waiters.hpp"
#include "platform/runtime/errors.hpp"
#include "platform/runtime/sleep.hpp"

namespace runtime {

// Why recv_for() answered no value.
enum class RecvError {
  kTimedOut,  // nothing arrived within the limit
  kClosed,    // every sender is gone and nothing is queued
};

template <class T>
struct SendError {
  T value;  // the value that was not sent
  // "channel closed"
  std::string_view message() const { return kChannelClosed; }
  // "SendError { .. }", the form the node's command-channel log lines use.
  std::string_view description() const { return kSendErrorDescription; }
};

namespace detail {
template <class T>
class ChannelState : public Waiters {
 public:
  std::expected<void, SendError<T>> send(T value) {
    std::optional<WaitHandler> waiter;
    {
      std::lock_guard lock(mutex_);
      if (!receiver_open_) {
        return std::unexpected(SendError<T>{std::move(value)});
      }
      queue_.push_back(std::move(value));
      waiter = take_first_waiter();
    }
    if (waiter) {
      complete_waiter(std::move(*waiter), {});
    }
    return {};
  }

  // The next value; kClosed when every sender is gone and nothing is queued, kTimedOut once
  // `deadline` (if any) has passed with nothing queued. With a deadline only the wait races the
  // timer, never the taking of a value: whichever wins, the queue is looked at again before the
  // answer, so a value that came meanwhile is returned.
  boost::asio::awaitable<std::expected<T, RecvError>> recv(
      std::optional<Clock::time_point> deadline) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (auto value = pop_front()) {
          co_return std::move(*value);
        }
        if (senders_ == 0) {
          co_return std::unexpected(RecvError::kClosed);
        }
      }
      if (!deadline) {
        co_await wait([this] { return receivable(); });
        continue;
      }
      const auto now = Clock::now();
      if (now >= *deadline) {
        co_return std::unexpected(RecvError::kTimedOut);
      }
      co_await timed_wait([this] { return receivable(); }, *deadline);
    }
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    return pop_front();
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void drop_sender() {
    std::optional<WaitHandler> waiter;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ == 0) {
        waiter = take_first_waiter();
      }
    }
    if (waiter) {
      complete_waiter(std::move(*waiter), {});
    }
  }

  void close_receiver() {
    Fifo<T> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_open_ = false;
      dropped = std::exchange(queue_, {});
    }
  }

  bool receiver_open() const {
    std::lock_guard lock(mutex_);
    return receiver_open_;
  }

 private:
  // REQUIRES: mutex_ held.
  std::optional<T> pop_front() {
    if (queue_.empty()) {
      return std::nullopt;
    }
    return std::optional<T>(std::in_place, queue_.pop_front());
  }
  // REQUIRES: mutex_ held. Whether a receive would answer at once.
  bool receivable() const { return !queue_.empty() || senders_ == 0; }

  Fifo<T> queue_;
  std::size_t senders_ = 0;
  bool receiver_open_ = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    state_->add_sender();
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    if (state_) {
      state_->drop_sender();
    }
  }

  std::expected<void, SendError<T>> send(T value) const { return state_->send(std::move(value)); }
  // False once the receiver is gone: later sends will fail.
  bool is_open() const { return state_->receiver_open(); }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // The next value; std::nullopt when every sender is gone and nothing is queued.
  boost::asio::awaitable<std::optional<T>> recv() {
    auto received = co_await state_->recv(std::nullopt);
    if (!received) {
      co_return std::nullopt;
    }
    co_return std::move(*received);
  }
  // The next value, waiting at most `limit`; a value that arrives as the limit passes is
  // answered or stays queued for the next receive. REQUIRES: the awaiting coroutine runs on a
  // strand (the limit's timer and an abort complete the wait there).
  boost::asio::awaitable<std::expected<T, RecvError>> recv_for(Clock::duration limit) {
    return state_->recv(Clock::now() + limit);
  }
  std::optional<T> try_recv() { return state_->try_recv(); }
  // Refuses further sends and drops what is queued.
  void close() {
    if (state_) {
      state_->close_receiver();
    }
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace runtime
