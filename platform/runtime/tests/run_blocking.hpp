#pragma once
// Test helper: runs a coroutine on a strand of the pool and waits for its value.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>
#include <type_traits>

#include "platform/runtime/thread_pool.hpp"

namespace runtime::testing {

// Values without a default constructor travel through a std::optional (use_future needs one).
template <class T>
T run_blocking(ThreadPool& pool, boost::asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(boost::asio::make_strand(pool.executor()), std::move(task),
                          boost::asio::use_future)
        .get();
  } else {
    auto wrapped = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
      co_return co_await std::move(inner);
    };
    return *boost::asio::co_spawn(boost::asio::make_strand(pool.executor()),
                                  wrapped(std::move(task)), boost::asio::use_future)
                .get();
  }
}

}  // namespace runtime::testing
