#pragma once
// Blocking work (database calls, file work, child processes, name resolution) runs on threads of
// its own, so that a slow call never holds a thread that serves coroutines. run(call) hands
// `call` to the blocking executor and resumes the awaiting coroutine on the awaiter's own
// executor (its strand, for tasks of runtime::spawn) with call's value; what call throws is
// rethrown there, in the awaiter. While the call runs, the awaiter's executor serves its other
// tasks.
//
// A call that has begun is never interrupted: an aborted task leaves at its first wait after the
// call has answered. `call` may therefore refer to the awaiting coroutine's locals; it is moved to
// the blocking thread and destroyed there, before the awaiter resumes.
//
// Thread safety: copies share the blocking executor; run may be awaited from any number of
// coroutines on any executors at once, and calls beyond the blocking executor's thread count wait
// in order. REQUIRES: the blocking executor's threads outlive every call in flight, and every
// awaiting executor outlives the calls it awaits.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace runtime {

namespace detail {
// What the awaiter of a call receives: the failure, and the value unless the call returns void.
// A leading std::exception_ptr is what use_awaitable rethrows in the awaiter. The value travels
// in an optional: the completion needs one on the failure path too, and results such as
// std::expected<mongo::Cursor, mongo::Error> have no default.
template <class Result>
struct OffloadOutcome {
  std::exception_ptr failure;
  std::optional<Result> value;
  template <class Handler>
  void deliver(Handler& handler) {
    std::move(handler)(failure, std::move(value));
  }
};
template <>
struct OffloadOutcome<void> {
  std::exception_ptr failure;
  template <class Handler>
  void deliver(Handler& handler) {
    std::move(handler)(failure);
  }
};

template <class Result>
using OffloadSignature = std::conditional_t<std::is_void_v<Result>, void(std::exception_ptr),
                                            void(std::exception_ptr, std::optional<Result>)>;

// Takes the call by value, so that it (and what it holds) is gone before its awaiter resumes.
template <class Call>
OffloadOutcome<std::invoke_result_t<Call>> invoke_offloaded(Call call) {
  OffloadOutcome<std::invoke_result_t<Call>> outcome;
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
      std::move(call)();
    } else {
      outcome.value.emplace(std::move(call)());
    }
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  return outcome;
}
}  // namespace detail

class Offload {
 public:
  explicit Offload(boost::asio::any_io_executor blocking) : blocking_(std::move(blocking)) {}

  // Takes a named function object only: g++ 12 relocates a capturing closure (or any braced
  // temporary) that stands inside a co_await expression bitwise, and its texts are then freed
  // twice. Callers therefore name the function first; run moves it into the posted handler.
  template <std::invocable F>
  boost::asio::awaitable<std::invoke_result_t<F>> run(F& call) const {
    using Result = std::invoke_result_t<F>;
    auto initiation = [blocking = blocking_](auto handler, F work) {
      boost::asio::post(blocking, [handler = std::move(handler), work = std::move(work)]() mutable {
        auto resume_on = boost::asio::get_associated_executor(handler);
        boost::asio::dispatch(resume_on,
                              [handler = std::move(handler),
                               outcome = detail::invoke_offloaded(std::move(work))]() mutable {
                                outcome.deliver(handler);
                              });
      });
    };
    if constexpr (std::is_void_v<Result>) {
      co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                           detail::OffloadSignature<void>>(
          initiation, boost::asio::use_awaitable, std::move(call));
    } else {
      auto value = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                        detail::OffloadSignature<Result>>(
          initiation, boost::asio::use_awaitable, std::move(call));
      co_return std::move(*value);
    }
  }

 private:
  boost::asio::any_io_executor blocking_;
};

}  // namespace runtime
