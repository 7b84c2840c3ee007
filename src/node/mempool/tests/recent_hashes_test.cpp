#include "src/node/mempool/recent_hashes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace node {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;

const RecentHashes::TimePoint t0 = std::chrono::steady_clock::now();

TEST(RecentHashes, AHashIsRecognisedForTheWindowAfterItsNewestAddition) {
  RecentHashes hashes(minutes(5), 100);
  hashes.push_back("once", t0);
  hashes.push_back("twice", t0);
  hashes.push_back("twice", t0 + minutes(3));
  EXPECT_TRUE(hashes.contains("once", t0 + minutes(5)));
  EXPECT_FALSE(hashes.contains("once", t0 + minutes(5) + nanoseconds(1)));
  EXPECT_TRUE(hashes.contains("twice", t0 + minutes(8)));
  EXPECT_EQ(hashes.size(), 1u);  // what is forgotten leaves the list
  EXPECT_FALSE(hashes.contains("twice", t0 + minutes(8) + nanoseconds(1)));
  EXPECT_EQ(hashes.size(), 0u);
  EXPECT_FALSE(hashes.contains("never", t0));
}

// However fast hashes come, the list holds at most cap + 1, the oldest going first; what stays
// is still forgotten on time.
TEST(RecentHashes, AtAnyPaceItHoldsAtMostOneOverItsCap) {
  using std::chrono::seconds;
  RecentHashes hashes(minutes(5), 3);
  for (int i = 0; i < 10; ++i) hashes.push_back(std::to_string(i), t0 + seconds(i));
  EXPECT_EQ(hashes.size(), 4u);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(hashes.contains(std::to_string(i), t0)) << i;
  for (int i = 6; i < 10; ++i) EXPECT_TRUE(hashes.contains(std::to_string(i), t0)) << i;
  EXPECT_FALSE(hashes.contains("6", t0 + minutes(5) + seconds(6) + nanoseconds(1)));
  EXPECT_EQ(hashes.size(), 3u);
  EXPECT_TRUE(hashes.contains("9", t0 + minutes(5) + seconds(9)));
  EXPECT_EQ(hashes.size(), 1u);
}

}  // namespace
}  // namespace node
