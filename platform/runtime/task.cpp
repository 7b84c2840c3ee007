#include "platform/runtime/task.hpp"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <optional>

#include "platform/runtime/strand.hpp"
#include "platform/runtime/unhandled_failure.hpp"

namespace runtime {

namespace detail {
class TaskState : public Waiters {
 public:
  explicit TaskState(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}

  const boost::asio::any_io_executor& strand() const { return strand_; }
  boost::asio::cancellation_signal& signal() { return signal_; }

  void finish(TaskOutcome outcome) {
    std::vector<WaitHandler> joiners;
    {
      std::lock_guard lock(mutex_);
      outcome_ = outcome;
      joiners = take_all_waiters();
    }
    finished_.store(true, std::memory_order_release);
    complete_all(std::move(joiners));
  }

  // Without the mutex: a task set asks it of every task it holds at each spawn.
  bool finished() const { return finished_.load(std::memory_order_acquire); }

  std::optional<TaskOutcome> outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
  }

  boost::asio::awaitable<TaskOutcome> join() {
    co_await wait([this] { return outcome_.has_value(); });
    co_return *outcome();
  }

 private:
  boost::asio::any_io_executor strand_;
  boost::asio::cancellation_signal signal_;
  std::optional<TaskOutcome> outcome_;
  std::atomic<bool> finished_ = false;  // outcome_ is set
};
}  // namespace detail

namespace {
TaskOutcome outcome_of(const std::exception_ptr& error) {
  if (!error) {
    return TaskOutcome::kCompleted;
  }
  return is_cancellation(error) ? TaskOutcome::kAborted : TaskOutcome::kFailed;
}
}  // namespace

TaskHandle spawn(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task) {
  // A strand over a strand serialises nothing the outer one does not; it would only add a
  // hand-off through a second strand at every resumption.
  boost::asio::any_io_executor strand =
      is_strand(executor) ? std::move(executor) : runtime::make_strand(std::move(executor));
  TaskHandle handle;
  handle.state_ = std::make_shared<detail::TaskState>(std::move(strand));
  auto state = handle.state_;
  boost::asio::co_spawn(state->strand(), std::move(task),
                        boost::asio::bind_cancellation_slot(state->signal().slot(),
                                                            [state](std::exception_ptr error) {
                                                              // join() answers only kFailed, so
                                                              // the failure itself goes here.
                                                              report_unhandled_failure(error);
                                                              state->finish(outcome_of(error));
                                                            }));
  return handle;
}

void TaskHandle::abort() const {
  if (!state_) {
    return;
  }
  // The signal and the task's slots are touched only on the task's strand.
  boost::asio::post(state_->strand(), [state = state_] {
    if (!state->outcome()) {
      state->signal().emit(boost::asio::cancellation_type::terminal);
    }
  });
}

bool TaskHandle::is_finished() const {
  return !state_ || state_->finished();
}

boost::asio::awaitable<TaskOutcome> TaskHandle::join() const {
  if (!state_) {
    co_return TaskOutcome::kCompleted;
  }
  co_return co_await state_->join();
}

}  // namespace runtime
