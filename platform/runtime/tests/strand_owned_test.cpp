/*
 * Checks who may use a value held by StrandOwned: any thread before bind(), then only work running
 * on the bound strand. run_on waits for each job, so accesses never overlap. The abort on other
 * use is tested only in builds without NDEBUG.
 */
#include "platform/runtime/strand_owned.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <string>

#include "platform/runtime/strand.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace runtime {
namespace {

// Runs `work` on `executor` and waits for it.
template <class F>
void run_on(const boost::asio::any_io_executor& executor, F work) {
  // get() keeps the caller here until the work has ended, so its by-reference captures stay valid.
  boost::asio::post(executor, boost::asio::use_future(std::move(work))).get();
}

TEST(StrandOwned, AnyThreadUsesItUntilItIsBound) {
  ThreadPool pool(2);
  StrandOwned<int> count("count", 1);
  *count += 1;
  // The count goes from 2 to 3 on a pool thread.
  run_on(pool.executor(), [&] { *count += 1; });
  EXPECT_EQ(*count, 3);
}

TEST(StrandOwned, ItsStrandUsesItOnceBound) {
  ThreadPool pool(2);
  const auto strand = make_strand(pool.executor());
  StrandOwned<std::string> text("text");
  text.bind(strand);
  for (int i = 0; i < 3; ++i) run_on(strand, [&] { text->push_back('a'); });
  std::string seen;
  // Once bound, even a read goes through the strand; the copy can be compared here.
  run_on(strand, [&] { seen = *text; });
  EXPECT_EQ(seen, "aaa");
  EXPECT_EQ(text.name(), "text");
}

#ifndef NDEBUG

TEST(StrandOwnedDeathTest, AnyOtherThreadAbortsOnceBound) {
  // Re-executes the binary for the child, since a plain fork copies only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool on_another_strand;  // else on the suite's own thread
  };
  for (const Case c : {Case{"the suite's own thread", false}, Case{"another strand", true}}) {
    EXPECT_DEATH(
        {
          ThreadPool pool(2);
          StrandOwned<int> owned("the owned value", 0);
          owned.bind(make_strand(pool.executor()));
          if (c.on_another_strand) {
            // Sharing the owner's pool is not enough: this is a second, distinct strand.
            run_on(make_strand(pool.executor()), [&] { *owned = 1; });
          } else {
            *owned = 1;
          }
        },
        "\"the owned value\" used off the strand that owns it")
        << c.name;
  }
}

#endif

}  // namespace
}  // namespace runtime
