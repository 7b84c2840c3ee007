// Applying the next leader on a run's state, as block making and received blocks do: the three
// states it leaves the node in, and the events it emits on the way.
#include "src/node/blocks/next_leader.hpp"

#include <gtest/gtest.h>

#include "src/node/loop/testing/loop_test.hpp"
#include "src/records/testing/random_peer_id.hpp"

namespace node {
namespace {

class NextLeader : public testing::LoopTest {
 protected:
  NextLeader() : LoopTest("mvtest_next_leader_") {}
  void TearDown() override {
    if (state_ && state_->timer_slot) state_->timer_slot->abort();
    LoopTest::TearDown();
  }
};

TEST_F(NextLeader, LeavesTheNodeInTheStateTheLeaderAndThePendingWorkCallFor) {
  const records::PeerId other = records::testing::random_peer_id();
  const struct {
    const char* name;
    bool own;
    std::size_t mempool;
    bool turn;
    bool timer_running;
    bool timer_ready;
    bool make_block;
  } steps[] = {
      {"another leader, work pending: watched", false, 2, false, true, false, false},
      {"the own node: its turn, the timer dropped", true, 0, true, false, true, true},
      {"another leader, one transaction: waiting for work", false, 1, false, false, true, false},
      {"another leader again, work pending", false, 3, false, true, false, false},
      {"another leader, nothing pending: the running timer dropped", false, 0, false, false, true,
       false},
  };
  for (const auto& step : steps) {
    const std::size_t mark = sink_->events().size();
    const records::PeerId next = step.own ? identity_.local_peer : other;
    apply_next_leader(*state_, next, "0102", step.mempool, pool_.executor());

    const LeaderRecord record = *state_->cells->leader;
    EXPECT_EQ(record.leader, next) << step.name;
    EXPECT_EQ(record.timer_ready, step.timer_ready) << step.name;
    EXPECT_EQ(state_->cells->turn->turn, step.turn) << step.name;
    EXPECT_EQ(state_->timer_slot.has_value(), step.timer_running) << step.name;
    if (step.timer_running) {
      EXPECT_EQ(record.wait_secs, 33U) << step.name;
    }
    const auto command = commands_rx_->try_recv();
    EXPECT_EQ(command.has_value(), step.make_block) << step.name;
    if (command) {
      EXPECT_TRUE(std::holds_alternative<MakeBlock>(*command)) << step.name;
    }

    // The leader first, then the turn events. A timer emits its own events on its own task, at
    // any moment: they are left out.
    std::vector<std::pair<std::string, std::string>> emitted;
    const auto events = sink_->events();
    for (std::size_t i = mark; i < events.size(); ++i) {
      const auto& [name, payload, at] = events[i];
      if (name != "counter" && payload.value != "Leader time start") {
        emitted.emplace_back(name, payload.value);
      }
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"leader", next.to_text()},
        {"patience", step.own ? "0" : "Waiting for first turn"},
        {"turn", step.own ? "true" : "false"},
        {"status", step.own ? "Is Your turn!" : "Not Your turn!"}};
    EXPECT_EQ(emitted, expected) << step.name;
  }
}

}  // namespace
}  // namespace node
