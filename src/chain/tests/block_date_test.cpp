/*
 * Pins the two text forms of a clock time, the offset form and the UTC form that the first block's
 * header carries, and that both round to the same second.
 */
#include "src/chain/block_date.hpp"

#include <gtest/gtest.h>

namespace chain {
namespace {

using namespace std::chrono;

TEST(BlockDate, RoundsToTheNearestSecondHalfUp) {
  const sys_seconds base = sys_days{2025y / 6 / 12} + 10h + 11min + 12s;
  struct Case {
    system_clock::duration past;
    std::string_view date;
    std::string_view genesis;
  };
  // The last case is 10:11:12 plus 13:48:47.6, which is 23:59:59.6 and so becomes midnight of the
  // 13th.
  const Case cases[] = {
      {milliseconds{0}, "2025-06-12T10:11:12+00:00", "2025-06-12 10:11:12 UTC"},
      {milliseconds{499}, "2025-06-12T10:11:12+00:00", "2025-06-12 10:11:12 UTC"},
      {milliseconds{500}, "2025-06-12T10:11:13+00:00", "2025-06-12 10:11:13 UTC"},
      // Rounding carries through the minute, the hour and the day.
      {hours{13} + minutes{48} + seconds{47} + milliseconds{600}, "2025-06-13T00:00:00+00:00",
       "2025-06-13 00:00:00 UTC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(block_date(base + c.past), c.date);
    EXPECT_EQ(genesis_date(base + c.past), c.genesis);
  }
}

}  // namespace
}  // namespace chain
