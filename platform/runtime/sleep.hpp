#pragma once
// Sleeping and deadlines for coroutines. Each sleep ends early, by throwing operation_aborted,
// when its task is aborted.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <variant>

namespace runtime {

using Clock = std::chrono::steady_clock;

boost::asio::awaitable<void> sleep_until(Clock::time_point deadline);
boost::asio::awaitable<void> sleep_for(Clock::duration duration);

// Runs `operation` against a timer: answers its value, or std::nullopt when `limit` passed
// first (the operation is then cancelled and has unwound). When both complete together, the
// operation's value is dropped: an operation that takes something (a channel receive) must not
// race this way (Receiver::recv_for waits without taking). REQUIRES: the awaiting coroutine
// runs on a strand (so the losing side's cancellation is safe).
template <class T>
boost::asio::awaitable<std::optional<T>> with_timeout(Clock::duration limit,
                                                      boost::asio::awaitable<T> operation) {
  using boost::asio::experimental::awaitable_operators::operator||;
  // Wrapped in an optional so that a variant T is not merged into the race's own variant.
  auto wrapped = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(inner);
  };
  auto outcome = co_await (wrapped(std::move(operation)) || sleep_for(limit));
  if (outcome.index() == 0) {
    co_return std::move(std::get<0>(outcome));
  }
  co_return std::nullopt;
}

// The same for an operation without a value: true when it finished in time.
boost::asio::awaitable<bool> with_timeout(Clock::duration limit,
                                          boost::asio::awaitable<void> operation);

}  // namespace runtime
