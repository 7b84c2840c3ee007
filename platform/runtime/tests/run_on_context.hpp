#pragma once
// Test helper: runs a coroutine on a single-threaded io_context until it has ended and gives its
// value. Runs one handler at a time until then, since listeners or timers may keep the context
// busy for ever.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>

namespace runtime::testing {

template <class T>
T run_on_context(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> result;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr failure, T value) {
    if (failure) {
      std::rethrow_exception(failure);
    }
    result.emplace(std::move(value));
  });
  io.restart();
  while (!result) {
    io.run_one();
  }
  return std::move(*result);
}

}  // namespace runtime::testing
