/*
 * Suspends coroutines on steady timers and races an operation against one. A sleep whose deadline
 * has already passed completes without delay, and a cancelled one throws. with_timeout hands the
 * race's completion order and both outcomes to operation_won, which picks the answer.
 */
#include "platform/runtime/sleep.hpp"

#include <boost/asio/multiple_exceptions.hpp>
#include <boost/system/system_error.hpp>

namespace runtime {

boost::asio::awaitable<void> sleep_until(Clock::time_point deadline) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

boost::asio::awaitable<void> sleep_for(Clock::duration duration) {
  co_await sleep_until(Clock::now() + duration);
}

namespace detail {

bool operation_won(bool operation_first, const std::exception_ptr& failure,
                   const boost::system::error_code& timer_error) {
  // Both can succeed before the loser is cancelled, so the order decides.
  if (!failure && !timer_error) {
    return operation_first;
  }
  // Just one succeeded and wins whatever the order: a failed operation whose timer ran out answers
  // false.
  if (!failure || !timer_error) {
    return !failure;
  }
  // With no winner, the failure that came first is thrown.
  throw boost::asio::multiple_exceptions(
      operation_first ? failure
                      : std::make_exception_ptr(boost::system::system_error(timer_error)));
}

}  // namespace detail

boost::asio::awaitable<bool> with_timeout(Clock::duration limit,
                                          boost::asio::awaitable<void> operation) {
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor, limit);
  auto race = detail::race_timer(executor, std::move(operation), timer);
  auto [order, failure, timer_error] = co_await std::move(race);
  co_return detail::operation_won(order[0] == 0, failure, timer_error);
}

}  // namespace runtime
