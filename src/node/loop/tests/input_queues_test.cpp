#include "src/node/loop/input_queues.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/p2p/gossipsub/host_behaviour.hpp"

namespace node {
namespace {

p2p::Bytes bytes(std::string_view text) {
  return p2p::Bytes(text.begin(), text.end());
}

// A gossip message as the host reports it; `text` is its data.
LoopInput gossip(std::string_view text) {
  p2p::gossipsub::MessageReceived message;
  message.data = bytes(text);
  return p2p::HostEvent(
      p2p::BehaviourEvent{"gossipsub", p2p::gossipsub::Event(std::move(message))});
}

// The data of gossip message `n` of a flood of kind `tag`.
std::string numbered(std::string_view tag, int n) {
  return "{\"" + std::string(tag) + R"(":{"n":)" + std::to_string(n) + "}}";
}

// `count` gossip messages of kind `tag` into `queues`, numbered from 0.
void flood(InputQueues& queues, std::string_view tag, int count) {
  for (int i = 0; i < count; ++i) {
    queues.push(gossip(numbered(tag, i)));
  }
}

std::string data_of(const LoopInput& input) {
  const auto& behaviour = std::get<p2p::BehaviourEvent>(std::get<p2p::HostEvent>(input));
  const auto* event = p2p::gossipsub::HostBehaviour::event_of(behaviour);
  if (event == nullptr) {
    ADD_FAILURE() << "not a gossip event";
    return {};
  }
  const auto& data = std::get<p2p::gossipsub::MessageReceived>(*event).data;
  return std::string(data.begin(), data.end());
}

TEST(GossipKind, IsReadFromTheTagAloneAndAnythingElseIsAKindOfItsOwn) {
  struct Case {
    std::string_view data;
    std::size_t kind;
  };
  const Case cases[] = {
      {R"({"BlockMessage":{"block":1}})", 0},
      {R"({"Transaction":{}})", 1},
      {" \n{ \t\"Outnode\" : {}}", 2},
      {R"({"SyncMessage":{})", 3},
      {R"({"ValidatorReq":{}})", 4},
      {R"({"RelaySync":{}})", 5},
      {R"({"Transactions":{}})", kGossipKinds},  // a longer tag is none of them
      {R"({"Transaction)", kGossipKinds},
      {R"({"transaction":{}})", kGossipKinds},
      {R"({"\u0054ransaction":{}})", kGossipKinds},  // the handler decides what that is
      {R"(["Transaction"])", kGossipKinds},
      {"", kGossipKinds},
      {"{", kGossipKinds},
  };
  for (const Case& c : cases) {
    const auto data = bytes(c.data);
    EXPECT_EQ(gossip_kind(data), c.kind) << c.data;
  }
}

TEST(InputQueues, AFloodOfOneGossipKindTakesOnlyItsShareOfTheTurns) {
  InputQueues queues;
  constexpr int kFlood = 10'000;
  flood(queues, "Transaction", kFlood);
  queues.push(gossip(R"({"SyncMessage":{"late":true}})"));
  queues.push(NodeCommand(MakeBlock{}));
  queues.push(gossip(R"({"BlockMessage":{"late":true}})"));
  EXPECT_EQ(queues.host_events(), kFlood + 2u);

  std::mt19937 random(7);
  int turn = 0;
  int host_turns = 0;
  int announcement_turn = -1;
  int command_turn = -1;
  int block_host_turn = -1;
  int next_transaction = 0;
  while (!queues.empty()) {
    LoopInput input = queues.take(random);
    if (std::holds_alternative<NodeCommand>(input)) {
      command_turn = turn;
    } else if (data_of(input).starts_with(R"({"SyncMessage")")) {
      announcement_turn = turn;
    } else if (data_of(input).starts_with(R"({"BlockMessage")")) {
      block_host_turn = host_turns;
    } else {
      // Each input keeps its own order.
      EXPECT_EQ(data_of(input), numbered("Transaction", next_transaction));
      ++next_transaction;
    }
    host_turns += std::holds_alternative<p2p::HostEvent>(input) ? 1 : 0;
    ++turn;
  }
  EXPECT_EQ(next_transaction, kFlood);
  EXPECT_EQ(queues.host_events(), 0u);
  // The block, last to come, is the first host event taken. The flood yields a turn after every
  // kStreak of its own, and a command is as likely as a host event; in first-come order the
  // announcement would have waited for the whole flood.
  EXPECT_EQ(block_host_turn, 0);
  EXPECT_GE(announcement_turn, 0);
  EXPECT_LT(announcement_turn, 64);
  EXPECT_GE(command_turn, 0);
  EXPECT_LT(command_turn, 64);
}

TEST(InputQueues, AFloodOfBlocksLeavesTheOtherInputsTheirTurns) {
  InputQueues queues;
  constexpr int kFlood = 1'000;
  flood(queues, "BlockMessage", kFlood);
  queues.push(gossip(R"({"Transaction":{"late":true}})"));
  queues.push(gossip(R"({"SyncMessage":{"late":true}})"));
  std::mt19937 random(5);
  std::vector<int> others_turns;
  int next_block = 0;
  for (int turn = 0; !queues.empty(); ++turn) {
    const std::string data = data_of(queues.take(random));
    if (data.starts_with(R"({"BlockMessage")")) {
      EXPECT_EQ(data, numbered("BlockMessage", next_block));
      ++next_block;
    } else {
      others_turns.push_back(turn);
    }
  }
  EXPECT_EQ(next_block, kFlood);
  // One turn in runtime::UrgentTurns::kStreak + 1 is theirs, in the order they came.
  constexpr int kRound = runtime::UrgentTurns::kStreak + 1;
  EXPECT_EQ(others_turns, (std::vector<int>{kRound - 1, 2 * kRound - 1}));
}

TEST(InputQueues, BlocksComeFirstAndTheOtherHostEventsInTheOrderTheyCame) {
  // A block waits for nothing that came before it; the others keep their order, as no input
  // floods.
  const std::string arrivals[] = {
      R"({"Transaction":{"n":1}})",  R"({"Transaction":{"n":2}})",
      R"({"BlockMessage":{"n":3}})", R"({"SyncMessage":{"n":4}})",
      R"({"Transaction":{"n":5}})",  R"({"Outnode":{"n":6}})",
      R"({"BlockMessage":{"n":7}})", R"(not json 8)",
  };
  const std::string taken[] = {
      R"({"BlockMessage":{"n":3}})", R"({"BlockMessage":{"n":7}})",
      R"({"Transaction":{"n":1}})",  R"({"Transaction":{"n":2}})",
      R"({"SyncMessage":{"n":4}})",  R"({"Transaction":{"n":5}})",
      R"({"Outnode":{"n":6}})",      R"(not json 8)",
  };
  InputQueues queues;
  for (const auto& data : arrivals) {
    queues.push(gossip(data));
  }
  std::mt19937 random(3);
  for (const auto& data : taken) {
    ASSERT_FALSE(queues.empty());
    EXPECT_EQ(data_of(queues.take(random)), data);
  }
  EXPECT_TRUE(queues.empty());
}

TEST(InputQueues, HostEventsOtherThanGossipMessagesKeepTheirOrder) {
  InputQueues queues;
  const p2p::PeerId peer = p2p::PeerId::from_public_key(p2p::Keypair::generate().public_key());
  queues.push(p2p::HostEvent(p2p::ConnectionEstablished{peer, 1, {}, {}, std::nullopt}));
  queues.push(p2p::HostEvent(
      p2p::BehaviourEvent{"gossipsub", p2p::gossipsub::Event(p2p::gossipsub::Subscribed{})}));
  queues.push(p2p::HostEvent(p2p::ConnectionClosed{peer, 1, std::nullopt}));
  std::mt19937 random(1);
  auto first = std::get<p2p::HostEvent>(queues.take(random));
  auto second = std::get<p2p::HostEvent>(queues.take(random));
  auto third = std::get<p2p::HostEvent>(queues.take(random));
  EXPECT_TRUE(std::holds_alternative<p2p::ConnectionEstablished>(first));
  EXPECT_TRUE(std::holds_alternative<p2p::BehaviourEvent>(second));
  EXPECT_TRUE(std::holds_alternative<p2p::ConnectionClosed>(third));
  EXPECT_TRUE(queues.empty());
}

}  // namespace
}  // namespace node
