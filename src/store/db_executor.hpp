// The threads that blocking database calls run on, so that the coroutines awaiting them never
// block the threads that serve the peer host. Every call of platform/mongo and of the store's
// synchronous functions blocks its thread: a server that does not answer holds it for the
// server-selection wait (2 s unless the address says otherwise), and a busy client pool holds it
// until a client is given back.
//
// run(call) runs `call()` on one of the executor's own threads and resumes the awaiting
// coroutine on that coroutine's executor (its strand, for tasks of runtime::spawn) with call's
// value, or rethrows there what call threw. While the call runs, the awaiting executor keeps
// serving its other tasks.
//
// A call that has begun is never interrupted: an aborted task leaves at its first wait after the
// call has answered. `call` may therefore refer to the awaiting coroutine's locals; it is moved to
// the database thread and destroyed there.
//
// Thread safety: run may be awaited from any number of coroutines on any executors at once;
// calls beyond the thread count wait in order. The destructor lets every call already submitted
// finish and resume its awaiter, then joins the threads. REQUIRES: every executor awaiting a call
// outlives the DbExecutor.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <concepts>
#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/runtime/thread_pool.hpp"

namespace store {

namespace detail {
// What the awaiter of a call receives: the failure, and the value unless the call returns void.
template <class Result>
struct CallOutcome {
  std::exception_ptr failure;
  std::optional<Result> value;
  template <class Handler>
  void deliver(Handler& handler) {
    std::move(handler)(failure, std::move(value));
  }
};
template <>
struct CallOutcome<void> {
  std::exception_ptr failure;
  template <class Handler>
  void deliver(Handler& handler) {
    std::move(handler)(failure);
  }
};
}  // namespace detail

// Enough for the node's few concurrent database needs (block making, answering peers, the
// services) without a fourth call waiting for a thread in the common case.
inline constexpr std::size_t kDatabaseThreads = 3;

class DbExecutor {
 public:
  // REQUIRES: threads >= 1.
  explicit DbExecutor(std::size_t threads = kDatabaseThreads) : pool_(threads) {}
  ~DbExecutor() { pool_.join(); }
  DbExecutor(const DbExecutor&) = delete;
  DbExecutor& operator=(const DbExecutor&) = delete;

  template <std::invocable Call>
  boost::asio::awaitable<std::invoke_result_t<Call>> run(Call call) {
    using Result = std::invoke_result_t<Call>;
    auto initiation = [this](auto handler, Call inner) {
      this->submit(std::move(handler), std::move(inner));
    };
    if constexpr (std::is_void_v<Result>) {
      co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                           void(std::exception_ptr)>(
          initiation, boost::asio::use_awaitable, std::move(call));
    } else {
      // The value travels in an optional: the completion needs a value on the failure path too,
      // and results such as std::expected<mongo::Cursor, mongo::Error> have no default.
      auto value =
          co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                               void(std::exception_ptr, std::optional<Result>)>(
              initiation, boost::asio::use_awaitable, std::move(call));
      co_return std::move(*value);
    }
  }

 private:
  // Takes the call by value, so that it (and what it holds) is gone before its awaiter resumes.
  template <class Call>
  static detail::CallOutcome<std::invoke_result_t<Call>> invoke(Call call) {
    detail::CallOutcome<std::invoke_result_t<Call>> outcome;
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

  template <class Handler, class Call>
  void submit(Handler handler, Call call) {
    // The awaiting coroutine keeps its executor busy meanwhile (co_spawn tracks its work).
    auto caller = boost::asio::get_associated_executor(handler);
    boost::asio::post(pool_.executor(), [handler = std::move(handler), caller = std::move(caller),
                                         call = std::move(call)]() mutable {
      auto outcome = invoke(std::move(call));
      boost::asio::post(caller,
                        [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                          outcome.deliver(handler);
                        });
    });
  }

  runtime::ThreadPool pool_;
};

}  // namespace store
