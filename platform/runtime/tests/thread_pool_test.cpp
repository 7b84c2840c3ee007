#include "platform/runtime/thread_pool.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <cstddef>
#include <functional>
#include <future>
#include <latch>
#include <vector>

namespace runtime {
namespace {

constexpr std::size_t kThreads = 3;

// Posts one job per thread of `pool` from wherever `origin` runs them. Each job waits until all
// have started, so they end only if the pool runs them on all its threads at once.
struct OriginCase {
  const char* name;
  std::function<void(std::function<void()>)> origin;
};

void expect_all_threads_serve(ThreadPool& pool, const OriginCase& from) {
  std::latch started(kThreads);
  std::vector<std::promise<void>> ended(kThreads);
  from.origin([&] {
    for (auto& done : ended) {
      boost::asio::post(pool.executor(), [&started, &done] {
        started.arrive_and_wait();
        done.set_value();
      });
    }
  });
  for (auto& done : ended) {
    done.get_future().wait();
  }
}

// Whichever way a pool treats its own threads' hand-offs, work from outside it wakes its sleeping
// threads: jobs from another thread or another pool run side by side.
TEST(ThreadPool, WorkFromOutsideRunsOnEveryThreadAtOnce) {
  ThreadPool other(1);
  const OriginCase cases[] = {
      {"the test's own thread", [](std::function<void()> post_all) { post_all(); }},
      {"a thread of another pool",
       [&other](std::function<void()> post_all) {
         std::promise<void> posted;
         boost::asio::post(other.executor(), [&] {
           post_all();
           posted.set_value();
         });
         posted.get_future().wait();
       }},
  };
  for (const auto hand_offs : {HandOffs::kWakeAThread, HandOffs::kKeepOnThread}) {
    for (const auto& from : cases) {
      SCOPED_TRACE(from.name);
      SCOPED_TRACE(hand_offs == HandOffs::kKeepOnThread ? "kept on thread" : "waking a thread");
      ThreadPool pool(kThreads, hand_offs);
      expect_all_threads_serve(pool, from);
    }
  }
}

}  // namespace
}  // namespace runtime
