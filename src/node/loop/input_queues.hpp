#pragma once
// What the event loop has taken in and not handled yet, kept apart by input so that no input
// holds back the others: the node's commands; the host's events other than gossip messages (one
// input, since a connection's events rely on their order); and gossip messages, one input per
// message kind (an input more for data that names none).
//
// When both commands and host events wait, which comes next is decided at random with equal
// chances. Among host events, block messages come first, by the rule of runtime::UrgentTurns:
// a block is handled next whatever waits before it, and a flood of blocks still leaves the other
// inputs one turn in UrgentTurns::kStreak + 1. The other host events are taken in the order they
// came, except that an input that has had kStreak turns in a row while another waits yields the
// next turn to the oldest of the others. So a flood of one kind of gossip (transactions, say)
// costs the others only a few turns: a validator's announcement that arrives behind thousands of
// transactions is handled within about kStreak turns, not after them, and a block at once. A
// transaction handled after the block that holds it is the mempool's to recognise (it remembers
// the hashes blocks took, mempool_task.hpp); a leader timed out by a block that waited is not.
//
// Not thread safe: the loop alone uses it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <variant>

#include "platform/p2p/host/host_event.hpp"
#include "platform/runtime/urgent_turns.hpp"
#include "src/node/loop/node_command.hpp"
#include "src/records/message_json.hpp"

namespace node {

using LoopInput = std::variant<p2p::HostEvent, NodeCommand>;

// records::gossip_kind of the data.
using records::kGossipKinds;
std::size_t gossip_kind(std::span<const std::uint8_t> data);

class InputQueues {
 public:
  static constexpr std::size_t kStreak = 16;

  void push(LoopInput input);
  bool empty() const { return waiting_ == 0; }
  // Host events waiting, of every input.
  std::size_t host_events() const { return waiting_ - queues_[kCommands].size(); }
  // The next input, as the header says. REQUIRES: !empty().
  LoopInput take(std::mt19937& random);

 private:
  static constexpr std::size_t kCommands = 0;
  static constexpr std::size_t kHostEvents = 1;
  static constexpr std::size_t kFirstGossip = 2;
  static constexpr std::size_t kBlocks = kFirstGossip + records::kBlockMessageKind;
  static constexpr std::size_t kInputs = kFirstGossip + kGossipKinds + 1;

  struct Waiting {
    std::uint64_t arrival;
    LoopInput input;
  };
  // The host input to take from next. REQUIRES: a host event waits.
  std::size_t next_host_input();
  // Of the host inputs other than blocks, the one to take from next. REQUIRES: one waits.
  std::size_t next_other_input() const;
  LoopInput take_from(std::size_t queue);

  std::array<std::deque<Waiting>, kInputs> queues_;
  std::size_t waiting_ = 0;
  std::uint64_t arrivals_ = 0;
  std::size_t last_host_input_ = kInputs;  // none yet
  std::size_t streak_ = 0;                 // turns in a row of last_host_input_
  runtime::UrgentTurns block_turns_;
};

}  // namespace node
