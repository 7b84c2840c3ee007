#pragma once
// The tasks one run of the event loop starts (the channel readers, the handshake sync, the
// leader timer, the gossip tasks). None may outlive its run: a task still at work after the run
// returned would restore into the next run's wiped database, or end the process over a send on
// a channel the run has closed. So every task of a run is started here, and the loop ends the
// run with end(), which aborts each of them and waits for each to end before it returns.
//
// Abort reaches a task at its next wait (runtime/task.hpp): blocking work it has handed to the
// offload runs to its end first, so such work reads run_ended() between its steps to stop
// early, and a task whose send fails reads it to tell the run's end from a fault.
//
// Thread safety: every member may be called from any thread (tasks of the run start tasks too).

#include <boost/asio/any_io_executor.hpp>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/runtime/lock_order.hpp"
#include "platform/runtime/task.hpp"

namespace node {

class RunTasks {
 public:
  RunTasks() = default;
  RunTasks(const RunTasks&) = delete;
  RunTasks& operator=(const RunTasks&) = delete;
  // A run that never reached end() (its loop was aborted itself): every task is aborted.
  ~RunTasks();

  // Starts `task` on `executor` as runtime::spawn does and keeps it for the run's end. Once the
  // run has ended the task is dropped unstarted and the handle answered is a finished one.
  runtime::TaskHandle spawn(boost::asio::any_io_executor executor,
                            boost::asio::awaitable<void> task);

  // Requested when the run ends, before any of its tasks is aborted.
  std::stop_token run_ended() const { return ended_.get_token(); }

  // Ends the run: run_ended() is requested, later spawns are refused, every task is aborted and
  // each one's end awaited.
  boost::asio::awaitable<void> end();
  // The same without waiting, for a loop that is unwinding and cannot wait.
  void abort_all();

 private:
  std::vector<runtime::TaskHandle> close();

  // Guards tasks_. A leaf of the lock order (cells.hpp): nothing else is taken while it is held.
  runtime::CheckedMutex<std::mutex> mutex_{"run tasks"};
  std::vector<runtime::TaskHandle> tasks_;
  std::stop_source ended_;
};

}  // namespace node
