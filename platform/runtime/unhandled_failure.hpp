#pragma once
// Where an exception that escaped a spawned task ends up. Errors travel as values; an exception
// that leaves a task's coroutine is a fault, and nobody may be awaiting the task to see it (a
// detached task, a handle only ever aborted). Every such failure is handed to one process-wide
// handler; the default writes it to standard error. A node sets a handler that logs the failure
// and ends the process.
//
// Cancellation (operation_aborted, the way abort() ends a task) is no failure and is never
// reported. Thread safety: both functions may be called from any thread; the handler is called
// on the thread where the task ended, and may be called from several threads at once.

#include <exception>
#include <functional>

namespace runtime {

using UnhandledFailureHandler = std::function<void(std::exception_ptr failure)>;

// Replaces the handler and answers the one it replaced; an empty handler restores the default.
UnhandledFailureHandler set_unhandled_failure_handler(UnhandledFailureHandler handler);

// Hands `failure` to the handler unless it is empty or a cancellation.
void report_unhandled_failure(std::exception_ptr failure);

// True for the exception abort() ends a task with (operation_aborted, also when a race of
// several operations reports it as their multiple_exceptions).
bool is_cancellation(const std::exception_ptr& failure);

// A completion handler for boost::asio::co_spawn of a task that nobody awaits, in place of
// boost::asio::detached (which drops exceptions).
inline auto report_failures() {
  return [](std::exception_ptr failure) { report_unhandled_failure(std::move(failure)); };
}

}  // namespace runtime
