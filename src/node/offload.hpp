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
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <type_traits>
#include <utility>

namespace events {

class Offload {
 public:
  explicit Offload(boost::asio::any_io_executor blocking) : blocking_(std::move(blocking)) {}

  // Takes a named function object only: g++ 12 relocates a capturing closure (or any braced
  // temporary) that stands inside a co_await expression bitwise, and its texts are then freed
  // twice. Callers therefore name the function first; run moves it into the posted handler.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> run(F& call) const {
    using Result = std::invoke_result_t<F>;
    using Signature = std::conditional_t<std::is_void_v<Result>, void(), void(Result)>;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, Signature>(
        [blocking = blocking_](auto handler, F work) {
          boost::asio::post(
              blocking, [handler = std::move(handler), work = std::move(work)]() mutable {
                auto resume_on = boost::asio::get_associated_executor(handler);
                if constexpr (std::is_void_v<Result>) {
                  work();
                  boost::asio::dispatch(resume_on, std::move(handler));
                } else {
                  boost::asio::dispatch(resume_on,
                                        [handler = std::move(handler), result = work()]() mutable {
                                          std::move(handler)(std::move(result));
                                        });
                }
              });
        },
        boost::asio::use_awaitable, std::move(call));
  }

 private:
  boost::asio::any_io_executor blocking_;
};

}  // namespace events
