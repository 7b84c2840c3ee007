/*
 * Ends the process, either at once or after logging the failure that escaped a task.
 */
#include "src/base/process_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/base/write_log.hpp"

namespace base {

void exit_process(int code) {
  // std::_Exit need not flush stdio buffers, so text still waiting in stdout could be lost without
  // this.
  std::fflush(stdout);
  std::_Exit(code);
}

void exit_after_task_failure(std::exception_ptr failure) {
  end_after_task_failure(std::move(failure), exit_process);
  exit_process(1);  // not reached: the end above does not return
}

void end_after_task_failure(std::exception_ptr failure, const std::function<void(int)>& end) {
  // Kept when the thrown value does not derive from std::exception.
  std::string text = "unknown failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  write_log("Task failed: " + text);
  end(1);
}

}  // namespace base
