#include "src/node/loop/cells.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/strand.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace node {
namespace {

// Once the run binds them, the strand's cells are its strand's alone: a use from any other thread
// ends a debug build, naming the cell. The mempool, which the offloaded block syncing changes,
// stays open to every thread.
TEST(LoopCells, OnceBoundTheStrandsCellsAreItsAloneAndTheMempoolAnyThreads) {
  runtime::ThreadPool pool(2);
  const auto strand = runtime::make_strand(pool.executor());
  LoopCells cells;
  cells.bind(strand);
  boost::asio::post(strand, boost::asio::use_future([&cells] {
                      cells.turn->turn = true;
                      cells.leader->wait_secs = 3;
                      *cells.in_making_process = true;
                    }))
      .get();
  EXPECT_TRUE(cells.mempool.insert("hash", records::Transaction{}));
  EXPECT_EQ(cells.mempool.size(), 1U);
#ifndef NDEBUG
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::pair<std::string, std::function<void()>>> uses = {
      {"turn", [&cells] { cells.turn->turn = false; }},
      {"leader", [&cells] { (void)cells.leader->wait_secs; }},
      {"in_making_process", [&cells] { *cells.in_making_process = false; }},
  };
  for (const auto& [cell, use] : uses) {
    EXPECT_DEATH(use(), "\"" + cell + "\" used off the strand that owns it") << cell;
  }
#endif
}

TEST(LoopCells, StartWithTheInitialContents) {
  const auto before = std::chrono::steady_clock::now();
  LoopCells cells;
  EXPECT_EQ(cells.mempool.size(), 0U);
  EXPECT_FALSE(cells.turn->turn);
  EXPECT_FALSE(cells.turn->patience.has_value());
  const LeaderRecord leader = *cells.leader;
  EXPECT_FALSE(leader.leader.has_value());
  EXPECT_EQ(leader.wait_secs, 0U);
  EXPECT_TRUE(leader.timer_ready);
  EXPECT_GE(leader.deadline, before);
  EXPECT_FALSE(*cells.in_making_process);
}

}  // namespace
}  // namespace node
