#include "platform/runtime/sleep.hpp"

namespace runtime {

boost::asio::awaitable<void> sleep_until(Clock::time_point deadline) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

boost::asio::awaitable<void> sleep_for(Clock::duration duration) {
  co_await sleep_until(Clock::now() + duration);
}

boost::asio::awaitable<bool> with_timeout(Clock::duration limit,
                                          boost::asio::awaitable<void> operation) {
  using boost::asio::experimental::awaitable_operators::operator||;
  auto outcome = co_await (std::move(operation) || sleep_for(limit));
  co_return outcome.index() == 0;
}

}  // namespace runtime
