#include "platform/runtime/run_on.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "platform/runtime/detail/waiters.hpp"

namespace runtime {

boost::asio::awaitable<void> run_on(boost::asio::any_io_executor executor,
                                    std::function<void()> work) {
  // The awaiter's frame outlives the hand-off: only the handler held here resumes it.
  std::exception_ptr failure;
  auto start = [&executor, &work, &failure](auto handler) {
    // Never inline: the caller's strand is not held while the work runs.
    boost::asio::require(executor, boost::asio::execution::blocking.never)
        .execute([work = std::move(work), &failure,
                  done = detail::WaitHandler(std::move(handler))]() mutable {
          try {
            work();
          } catch (...) {
            failure = std::current_exception();
          }
          std::move(done).complete({});
        });
  };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                       void(boost::system::error_code)>(start,
                                                                        boost::asio::use_awaitable);
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace runtime
