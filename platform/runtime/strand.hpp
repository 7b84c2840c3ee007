#pragma once
// Strands for tasks and hosts. A strand over an io_context's own executor fits inside an
// any_io_executor, so copying it, converting it and asking it for a property (what every
// co_spawn, every work guard and every resumption does) allocates nothing; a strand over an
// any_io_executor does not fit, and each of those allocates a copy of it. make_strand makes the
// former whenever the executor given is an io_context's (runtime::ThreadPool's is).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace runtime {

using IoStrand = boost::asio::strand<boost::asio::io_context::executor_type>;
using AnyStrand = boost::asio::strand<boost::asio::any_io_executor>;

// A new strand over `executor`.
boost::asio::any_io_executor make_strand(boost::asio::any_io_executor executor);

// Whether `executor` is a strand (of either kind).
bool is_strand(const boost::asio::any_io_executor& executor);

// Whether the calling thread is running a handler of `executor`, a strand; false for an executor
// that is not a strand.
bool running_in_strand(const boost::asio::any_io_executor& executor);

}  // namespace runtime
