#pragma once
// An unbounded multi-producer, single-consumer channel. Sending never waits. A send fails, and
// hands the value back, once the receiver is gone or closed. recv() answers std::nullopt when
// every sender is gone and the queue is empty. Values arrive in the order each sender sent them.
//
// Thread safety: senders (copies included) may send from any thread at once; one coroutine at
// a time may wait in recv(). Abort while waiting in recv() leaves queued values in place.

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/runtime/detail/waiters.hpp"
#include "platform/runtime/errors.hpp"

namespace runtime {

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

  boost::asio::awaitable<std::optional<T>> recv() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
          T value = std::move(queue_.front());
          queue_.pop_front();
          co_return value;
        }
        if (senders_ == 0) {
          co_return std::nullopt;
        }
      }
      co_await wait([this] { return !queue_.empty() || senders_ == 0; });
    }
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      return std::nullopt;
    }
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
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
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_open_ = false;
      dropped.swap(queue_);
    }
  }

  bool receiver_open() const {
    std::lock_guard lock(mutex_);
    return receiver_open_;
  }

 private:
  std::deque<T> queue_;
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
  boost::asio::awaitable<std::optional<T>> recv() { return state_->recv(); }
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
