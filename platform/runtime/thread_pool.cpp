#include "platform/runtime/thread_pool.hpp"

namespace runtime {

ThreadPool::ThreadPool(std::size_t threads)
    : context_(static_cast<int>(threads)), work_(context_.get_executor()) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { context_.run(); });
  }
}

ThreadPool::~ThreadPool() {
  stop();
  join();
}

void ThreadPool::join() {
  work_.reset();
  for (auto& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

void ThreadPool::stop() {
  context_.stop();
}

}  // namespace runtime
