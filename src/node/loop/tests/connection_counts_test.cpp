#include "src/node/loop/connection_counts.hpp"

#include <gtest/gtest.h>

namespace node {
namespace {

TEST(ConnectionCounts, OnlyTheLastClosedConnectionOfAPeerCounts) {
  ConnectionCounts counts;
  counts.opened("a");
  counts.opened("a");
  counts.opened("b");
  EXPECT_FALSE(counts.closed("a"));  // one of two: the relay keeps its record
  EXPECT_TRUE(counts.closed("a"));
  EXPECT_TRUE(counts.closed("b"));
  EXPECT_TRUE(counts.closed("never-opened"));
  counts.opened("a");
  EXPECT_TRUE(counts.closed("a"));  // counting starts over
}

}  // namespace
}  // namespace node
