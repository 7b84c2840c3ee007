/*
 * Turns an exception that escaped a task into a call of the installed handler or, with none
 * installed, a line on standard error. report_unhandled_failure drops cancellations first and then
 * reads the handler, which set_unhandled_failure_handler swaps under the same mutex.
 */
#include "platform/runtime/unhandled_failure.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/system/system_error.hpp>
#include <iostream>
#include <mutex>
#include <utility>

namespace runtime {
namespace {

std::mutex handler_mutex;
UnhandledFailureHandler installed;  // empty: write to standard error

void write_to_stderr(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::cerr << "unhandled failure in a task: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "unhandled failure in a task: an exception of unknown type\n";
  }
}

}  // namespace

UnhandledFailureHandler set_unhandled_failure_handler(UnhandledFailureHandler handler) {
  std::lock_guard lock(handler_mutex);
  return std::exchange(installed, std::move(handler));
}

bool is_cancellation(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (const boost::asio::multiple_exceptions& e) {
    // A race (with_timeout, say) whose every side was cancelled at once.
    return is_cancellation(e.first_exception());
  } catch (...) {
    return false;
  }
}

void report_unhandled_failure(std::exception_ptr failure) {
  // The null test must come first: is_cancellation rethrows its argument, which is undefined for
  // an empty exception_ptr.
  if (!failure || is_cancellation(failure)) {
    return;
  }
  UnhandledFailureHandler handler;
  {
    // Copied under the lock but called outside it, so a handler may itself install another one
    // without deadlock; one just replaced may still be called.
    std::lock_guard lock(handler_mutex);
    handler = installed;
  }
  if (handler) {
    handler(std::move(failure));
  } else {
    write_to_stderr(failure);
  }
}

}  // namespace runtime
