#pragma once
// Sleeping and deadlines for coroutines. Each sleep ends early, by throwing operation_aborted,
// when its task is aborted.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <exception>
#include <optional>

namespace runtime {

using Clock = std::chrono::steady_clock;

namespace detail {
// `operation`, spawned on `executor`, and a wait on `timer`, as one deferred parallel group.
template <class T>
auto race_timer(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> operation,
                boost::asio::steady_timer& timer) {
  return boost::asio::experimental::make_parallel_group(
             boost::asio::co_spawn(executor, std::move(operation), boost::asio::deferred),
             timer.async_wait(boost::asio::deferred))
      .async_wait(boost::asio::experimental::wait_for_one_success(), boost::asio::deferred);
}

// Whether the operation's side of race_timer won, given which side completed first and how
// each ended; throws multiple_exceptions with the first failure when both failed.
bool operation_won(bool operation_first, const std::exception_ptr& failure,
                   const boost::system::error_code& timer_error);
}  // namespace detail

boost::asio::awaitable<void> sleep_until(Clock::time_point deadline);
boost::asio::awaitable<void> sleep_for(Clock::duration duration);

// Runs `operation` against a timer: answers its value, or std::nullopt when `limit` passed
// first (the operation is then cancelled and has unwound). When both complete together, the
// operation's value is dropped: an operation that takes something (a channel receive) must not
// race this way (Receiver::recv_for waits without taking). REQUIRES: the awaiting coroutine
// runs on a strand (so the losing side's cancellation is safe).
//
// The race is that of `operation || sleep_for(limit)` (the first side to succeed wins and the
// other is cancelled; an operation that throws leaves the timer to run out; when both fail, a
// multiple_exceptions carries the first failure), but the timer is waited on as an error code:
// the cancelled timer of an operation that finished in time throws nothing.
template <class T>
boost::asio::awaitable<std::optional<T>> with_timeout(Clock::duration limit,
                                                      boost::asio::awaitable<T> operation) {
  // Wrapped in an optional: the spawned side's value must be default-constructible.
  auto wrapped = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(inner);
  };
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor, limit);
  auto race = detail::race_timer(executor, wrapped(std::move(operation)), timer);
  auto [order, failure, value, timer_error] = co_await std::move(race);
  if (detail::operation_won(order[0] == 0, failure, timer_error)) {
    co_return std::move(value);
  }
  co_return std::nullopt;
}

// The same for an operation without a value: true when it finished in time.
boost::asio::awaitable<bool> with_timeout(Clock::duration limit,
                                          boost::asio::awaitable<void> operation);

}  // namespace runtime
