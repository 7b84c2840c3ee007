/*
 * Holds a handle to each task a run starts, until close marks the run ended and hands the list out
 * for aborting.
 */
#include "src/node/loop/run_tasks.hpp"

#include <utility>

namespace node {

RunTasks::~RunTasks() {
  abort_all();
}

runtime::TaskHandle RunTasks::spawn(boost::asio::any_io_executor executor,
                                    boost::asio::awaitable<void> task) {
  std::lock_guard lock(mutex_);
  // Checked under the lock close takes, so a task is either in the list close hands out or never
  // started.
  if (ended_.stop_requested()) {
    return {};
  }
  // Ended tasks are let go here, so a long run that starts many short tasks holds few.
  std::erase_if(tasks_, [](const runtime::TaskHandle& held) { return held.is_finished(); });
  tasks_.push_back(runtime::spawn(std::move(executor), std::move(task)));
  return tasks_.back();
}

std::vector<runtime::TaskHandle> RunTasks::close() {
  std::lock_guard lock(mutex_);
  ended_.request_stop();
  return std::exchange(tasks_, {});
}

boost::asio::awaitable<void> RunTasks::end() {
  const std::vector<runtime::TaskHandle> all = close();
  for (const auto& task : all) {
    task.abort();
  }
  // Joined only after all are aborted, so the tasks wind down together.
  for (const auto& task : all) {
    co_await task.join();
  }
}

void RunTasks::abort_all() {
  for (const auto& task : close()) {
    task.abort();
  }
}

}  // namespace node
