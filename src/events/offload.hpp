#pragma once
// Blocking work of the node (database calls, HTTP requests, name resolution) runs on a worker
// pool of its own, so that a slow call never holds a thread of the coroutines. run() hands a
// plain function to that pool and resumes the awaiting coroutine on its own executor with the
// function's result.
//
// Every blocking call of the event loop goes through here: this is the one place that decides
// where blocking work runs. The function must not throw. Copies share the pool, which must
// outlive every call in flight.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <type_traits>
#include <utility>

namespace events {

class Offload {
 public:
  explicit Offload(boost::asio::any_io_executor blocking) : blocking_(std::move(blocking)) {}

  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> run(F call) const {
    using Result = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<Result>) {
      co_await boost::asio::co_spawn(
          blocking_,
          [call = std::move(call)]() mutable -> boost::asio::awaitable<void> {
            call();
            co_return;
          },
          boost::asio::use_awaitable);
    } else {
      // Wrapped in an optional: the completion needs a value it can default-construct.
      auto result = co_await boost::asio::co_spawn(
          blocking_,
          [call = std::move(call)]() mutable -> boost::asio::awaitable<std::optional<Result>> {
            co_return call();
          },
          boost::asio::use_awaitable);
      co_return std::move(*result);
    }
  }

 private:
  boost::asio::any_io_executor blocking_;
};

}  // namespace events
