#pragma once
// Spawned tasks that can be aborted. spawn() starts a coroutine on a strand of its own over
// `executor`, or on `executor` itself when that is a strand already (a strand over it would
// serialise the task no differently: a host's connection tasks run on the host's strand), and
// answers a handle. abort() cancels the task wherever it waits (a channel, a lock, a sleep, a
// socket): the wait ends with operation_aborted and the task unwinds. The task is not stopped while
// it runs between two waits; abort reaches it at its next wait.
//
// Dropping the handle does not stop the task (it runs detached). Thread safety: a handle may be
// used from any thread; copies share the task.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <memory>

#include "platform/runtime/detail/waiters.hpp"

namespace runtime {

enum class TaskOutcome {
  kCompleted,  // the coroutine returned
  kAborted,    // abort() ended it
  kFailed,     // it ended with an exception other than cancellation
};

namespace detail {
class TaskState;
}

class TaskHandle {
 public:
  TaskHandle() = default;
  void abort() const;
  bool is_finished() const;
  // Waits for the task's end (immediately, if it has ended); a default handle is kCompleted.
  boost::asio::awaitable<TaskOutcome> join() const;

 private:
  friend TaskHandle spawn(boost::asio::any_io_executor, boost::asio::awaitable<void>);
  std::shared_ptr<detail::TaskState> state_;
};

TaskHandle spawn(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task);

}  // namespace runtime
