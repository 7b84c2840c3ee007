/*
 * Switches a local turn state on and off and compares both the state left behind and the exact
 * sequence of events sent to a recording sink.
 */
#include "src/node/blocks/turn.hpp"

#include <gtest/gtest.h>

#include "src/base/testing/recording_sink.hpp"

namespace node {
namespace {

// Reduces each event to its name and payload text, so one vector comparison checks content, order
// and count together.
std::vector<std::pair<std::string, std::string>> emitted(const base::testing::RecordingSink& sink) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& event : sink.events()) all.emplace_back(event.name, event.payload.value);
  return all;
}

// The emitted patience is "0" while the stored count stays 4: the two are separate.
TEST(Turn, OnKeepsThePatienceAndEmitsInOrder) {
  base::testing::RecordingSink sink;
  TurnState turn{.patience = 4, .turn = false};
  emit_turn_on(turn, sink);
  EXPECT_TRUE(turn.turn);
  EXPECT_EQ(turn.patience, 4u);
  EXPECT_EQ(emitted(sink), (std::vector<std::pair<std::string, std::string>>{
                               {"patience", "0"}, {"turn", "true"}, {"status", "Is Your turn!"}}));
}

TEST(Turn, OffStoresTheCountOrWaitsForTheFirstTurn) {
  base::testing::RecordingSink sink;
  TurnState turn{.patience = 4, .turn = true};
  // The second call finds the turn already off and still emits its three events, which makes six
  // in all.
  emit_turn_off(turn, std::nullopt, sink);
  emit_turn_off(turn, 7, sink);
  EXPECT_FALSE(turn.turn);
  EXPECT_EQ(turn.patience, 7u);
  EXPECT_EQ(emitted(sink), (std::vector<std::pair<std::string, std::string>>{
                               {"patience", "Waiting for first turn"},
                               {"turn", "false"},
                               {"status", "Not Your turn!"},
                               {"patience", "7"},
                               {"turn", "false"},
                               {"status", "Not Your turn!"}}));
}

}  // namespace
}  // namespace node
