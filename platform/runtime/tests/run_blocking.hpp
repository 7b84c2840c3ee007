#pragma once
// Test helper: runs a coroutine on a strand of the pool and waits for its value.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/runtime/thread_pool.hpp"

namespace runtime::testing {

template <class T>
T run_blocking(ThreadPool& pool, boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(boost::asio::make_strand(pool.executor()), std::move(task),
                               boost::asio::use_future)
      .get();
}

}  // namespace runtime::testing
