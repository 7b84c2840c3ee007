#pragma once
// Ends the whole process at once with `code`: standard output is flushed, nothing else is
// released (locks, channels and tasks are left as they are). Every path of the node that ends
// the process goes through here.

#include <exception>
#include <functional>

namespace base {

[[noreturn]] void exit_process(int code);

// The end of a program whose task let a failure escape: "Task failed: " and the failure's text
// go to the log, then the process ends with code 1. For runtime::set_unhandled_failure_handler.
[[noreturn]] void exit_after_task_failure(std::exception_ptr failure);
// The same log line, then `end` with code 1: a program that shows a fatal end's reason first
// (reason_sink.hpp) ends through its own way out.
void end_after_task_failure(std::exception_ptr failure, const std::function<void(int)>& end);

}  // namespace base
