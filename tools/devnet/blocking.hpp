#pragma once
// Runs a coroutine on a strand of `executor` and waits for its value on the calling thread, for
// the devnet's synchronous interface. REQUIRES: the caller is not one of the executor's threads.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>

namespace devnet {

template <class T>
T block_on(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task) {
  auto wrapped = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(inner);
  };
  return *boost::asio::co_spawn(boost::asio::make_strand(executor), wrapped(std::move(task)),
                                boost::asio::use_future)
              .get();
}

inline void block_on(const boost::asio::any_io_executor& executor,
                     boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(boost::asio::make_strand(executor), std::move(task),
                        boost::asio::use_future)
      .get();
}

}  // namespace devnet
