#pragma once
// The worker threads every task of the process runs on: one io_context run by a fixed number of
// threads. Work is kept alive until stop(); the destructor stops and joins.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <thread>
#include <vector>

namespace runtime {

// What becomes of a handler a pool thread queues on its own pool (a post, a strand's next turn,
// a coroutine's resumption).
enum class HandOffs {
  // It may wake a sleeping thread to run it at once. For pools whose handlers block (a database,
  // work offloaded from the network), and for any that blocks a thread waiting for work queued
  // on the same pool.
  kWakeAThread,
  // It goes to that thread's own queue and runs once the handler it is in has returned, on that
  // thread or on another one that is awake; what the reactor reports (I/O, timers) is queued so
  // by the thread that waited for it. A sleeping thread is woken only for work queued from
  // outside the pool (another pool, another thread). For pools of short turns that hand on to
  // each other, as a network's are (a strand's hop, a channel's waiter): waking a second thread
  // for each costs a futex wake, a sleep and cold caches, more than the turn itself, and made a
  // host on four threads slower than on one. REQUIRES: no handler blocks its thread waiting for
  // work it has queued on the same pool (that work waits for the handler to return).
  kKeepOnThread,
};

class ThreadPool {
 public:
  // REQUIRES: threads >= 1.
  explicit ThreadPool(std::size_t threads, HandOffs hand_offs = HandOffs::kWakeAThread);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  boost::asio::any_io_executor executor() { return context_.get_executor(); }
  boost::asio::io_context& context() { return context_; }
  // Lets the threads end once no work is left (or at once with stop()), then joins them.
  void join();
  void stop();

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace runtime
