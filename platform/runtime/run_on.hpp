#pragma once
// Runs a function on another executor (a strand, say) and resumes the awaiting coroutine on its
// own executor once it has returned; what the function throws is rethrown to the awaiter. No
// coroutine is started for it, so it costs one hand-off each way. An abort of the awaiter does
// not stop the function: it runs to its end, and the abort reaches the awaiter's next wait.
//
// Thread safety: any coroutine, on any executor; the function runs in a turn of its own on
// `executor`, never inside the call (not even when the awaiter is on that strand already).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>

namespace runtime {

boost::asio::awaitable<void> run_on(boost::asio::any_io_executor executor,
                                    std::function<void()> work);

}  // namespace runtime
