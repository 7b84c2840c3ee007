#include "platform/runtime/urgent_turns.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace runtime {
namespace {

// Hands out `turns` turns to two inputs holding `urgent` and `others` items; counts the others'.
std::size_t others_served(std::size_t urgent, std::size_t others, std::size_t turns) {
  UrgentTurns rule;
  std::size_t served = 0;
  for (std::size_t turn = 0; turn < turns && urgent + others > 0; ++turn) {
    if (rule.urgent_next(urgent > 0, others > 0)) {
      --urgent;
    } else {
      --others;
      ++served;
    }
  }
  return served;
}

TEST(UrgentTurns, TheUrgentInputGoesFirstYetAFloodOfItLeavesTheOthersTheirTurn) {
  constexpr std::size_t kRound = UrgentTurns::kStreak + 1;
  struct Case {
    std::size_t urgent, others, turns, others_served;
  };
  const Case cases[] = {
      {5, 1000, 5, 0},                           // a few urgent ones overtake a flood
      {1000, 1000, 10 * kRound, 10},             // a flood of both: one turn in kRound
      {1000, 0, 100, 0},                         // alone, the urgent input takes every turn
      {0, 7, 100, 7},                            // and so do the others
      {UrgentTurns::kStreak, 1, kRound, 1},      // the others' turn comes after the streak
      {UrgentTurns::kStreak + 5, 1, kRound, 1},  // and not sooner
      {UrgentTurns::kStreak + 5, 1, kRound - 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(others_served(c.urgent, c.others, c.turns), c.others_served)
        << c.urgent << " urgent, " << c.others << " others, " << c.turns << " turns";
  }
}

TEST(UrgentTurns, AStreakCountsOnlyTurnsWhileTheOthersWaited) {
  UrgentTurns rule;
  for (std::size_t i = 0; i < 3 * UrgentTurns::kStreak; ++i) {
    EXPECT_TRUE(rule.urgent_next(true, false));
  }
  // Nothing else waited meanwhile: the others arriving now wait a whole streak.
  for (std::size_t i = 0; i < UrgentTurns::kStreak; ++i) {
    EXPECT_TRUE(rule.urgent_next(true, true)) << i;
  }
  EXPECT_FALSE(rule.urgent_next(true, true));
  EXPECT_TRUE(rule.urgent_next(true, true));
}

}  // namespace
}  // namespace runtime
