/*
 * Holds task handles, shedding finished ones at each spawn, and waits for the rest together.
 */
#include "platform/p2p/host/task_set.hpp"

#include <utility>

namespace p2p {

runtime::TaskHandle TaskSet::spawn(boost::asio::any_io_executor strand, Awaitable<void> task) {
  std::erase_if(tasks_, [](const runtime::TaskHandle& held) { return held.is_finished(); });
  tasks_.push_back(runtime::spawn(std::move(strand), std::move(task)));
  return tasks_.back();
}

Awaitable<void> TaskSet::abort_and_join() {
  // Emptied before the first suspension, so a spawn during the wait fills the new vector and
  // cannot disturb this loop.
  const std::vector<runtime::TaskHandle> all = std::exchange(tasks_, {});
  for (const auto& task : all) {
    task.abort();
  }
  for (const auto& task : all) {
    co_await task.join();
  }
}

Awaitable<void> TaskSet::join_all() {
  const std::vector<runtime::TaskHandle> all = std::exchange(tasks_, {});
  for (const auto& task : all) {
    co_await task.join();
  }
}

}  // namespace p2p
