#pragma once
// Runs a function on another executor (a strand, say) and resumes the awaiting coroutine on its
// own executor once it has returned; what the function throws is rethrown to the awaiter. No
// coroutine is started for it, so it costs one hand-off each way. An abort of the awaiter does
// not stop the function: it runs to its end, and the abort reaches the awaiter's next wait.
//
// Thread safety: any coroutine, on any executor; the function runs in a turn of its own on
// `executor`, never inside the call (not even when the awaiter is on that strand already).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/runtime/detail/waiters.hpp"

namespace runtime {

boost::asio::awaitable<void> run_on(boost::asio::any_io_executor executor,
                                    std::function<void()> work);

// Runs the coroutine `work` on `strand` and resumes the awaiter on its own executor with what
// `work` answers or throws. An abort of the awaiter is passed on to `work` (its wait ends with
// operation_aborted, as in a task that is aborted), and the awaiter resumes only once `work` has
// ended, however it ended.
//
// Why not co_await co_spawn(strand, work, use_awaitable): Boost 1.81's co_spawn passes the
// awaiter's abort on by posting to `strand` a pointer into the awaiter's cancellation slot,
// which the awaiter frees once `work` has ended; an abort posted just before that end then
// emits through freed memory. Here the signal `work` listens to is shared by every holder, and
// it is emitted on `strand` only while `work` has not ended (the way TaskHandle::abort does).
//
// REQUIRES: `strand` is a strand (the end of `work` and the emission are ordered on it). The
// awaiter's cancellation slot is touched only on the awaiter's executor, within this call.
template <class T>
boost::asio::awaitable<T> run_on(boost::asio::any_io_executor strand,
                                 boost::asio::awaitable<T> work);

namespace detail {
template <class T>
struct Relay {
  explicit Relay(boost::asio::any_io_executor on) : strand(std::move(on)) {}
  boost::asio::any_io_executor strand;
  boost::asio::cancellation_signal signal;  // emitted on `strand` only
  bool ended = false;                       // on `strand` only
  std::optional<T> value;
  std::exception_ptr failure;
};

// Sits in the awaiter's cancellation slot; it holds the relay, not a pointer into the slot.
template <class T>
struct RelayAbort {
  std::shared_ptr<Relay<T>> relay;
  void operator()(boost::asio::cancellation_type type) const {
    if ((type & boost::asio::cancellation_type::all) == boost::asio::cancellation_type::none) {
      return;
    }
    boost::asio::post(relay->strand, [relay = relay, type] {
      if (!relay->ended) {
        relay->signal.emit(type);
      }
    });
  }
};

template <class T>
boost::asio::awaitable<void> relayed(std::shared_ptr<Relay<T>> relay,
                                     boost::asio::awaitable<T> work) {
  try {
    relay->value.emplace(co_await std::move(work));
  } catch (...) {
    relay->failure = std::current_exception();
  }
}
}  // namespace detail

template <class T>
boost::asio::awaitable<T> run_on(boost::asio::any_io_executor strand,
                                 boost::asio::awaitable<T> work) {
  auto relay = std::make_shared<detail::Relay<T>>(std::move(strand));
  auto start = [&relay, &work](auto handler) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.template emplace<detail::RelayAbort<T>>(relay);
    }
    // The completion runs on the strand (it has no executor of its own), so `ended` is set there,
    // ordered with every emission. The awaiter goes with the completion, not into the relay
    // (which the awaiter's slot holds): a coroutine dropped unfinished, its context destroyed,
    // then drops the awaiter too instead of keeping both alive through each other.
    auto completion = [relay = relay, awaiter = detail::WaitHandler(std::move(handler))](
                          std::exception_ptr) mutable {
      relay->ended = true;
      std::move(awaiter).complete({});
    };
    boost::asio::co_spawn(
        relay->strand, detail::relayed(relay, std::move(work)),
        boost::asio::bind_cancellation_slot(relay->signal.slot(), std::move(completion)));
  };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                       void(boost::system::error_code)>(start,
                                                                        boost::asio::use_awaitable);
  if (relay->failure) {
    std::rethrow_exception(relay->failure);
  }
  co_return std::move(*relay->value);
}

}  // namespace runtime
