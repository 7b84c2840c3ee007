#include "platform/runtime/thread_pool.hpp"

namespace runtime {

namespace {
// The io_context's concurrency hint. 1 keeps a thread's hand-offs on that thread (see HandOffs);
// the io_context still locks its queue and reactor under it, so any number of threads may run it.
int concurrency_hint(std::size_t threads, HandOffs hand_offs) {
  return hand_offs == HandOffs::kKeepOnThread ? 1 : static_cast<int>(threads);
}
}  // namespace

ThreadPool::ThreadPool(std::size_t threads, HandOffs hand_offs)
    : context_(concurrency_hint(threads, hand_offs)), work_(context_.get_executor()) {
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
