#pragma once
// What the event loop has taken in and not handled yet, kept apart by input so that no input
// holds back the others: the node's commands; the host's events other than gossip messages (one
// input, in the order they came, since a connection's events rely on their order); and gossip
// messages, one input per message kind (an input more for data that names none). The loop takes
// from one of the inputs that hold something, each as likely as the others, and from each in the
// order it came.
//
// So a flood of one kind of gossip (transactions, say) costs the others only its share of the
// loop's turns: a validator's announcement that arrives behind thousands of transactions is
// handled within a few turns, not after them.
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
#include "src/events/node_command.hpp"

namespace events {

using LoopInput = std::variant<p2p::HostEvent, NodeCommand>;

// The gossip kind the data names by its tag ("BlockMessage", "Transaction", ... in the order of
// records::GossipMessage), read from the start of its text without decoding the rest;
// kGossipKinds when it names none of them in plain text (the handler decides what it is).
inline constexpr std::size_t kGossipKinds = 6;
std::size_t gossip_kind(std::span<const std::uint8_t> data);

class InputQueues {
 public:
  void push(LoopInput input);
  bool empty() const { return waiting_ == 0; }
  // Host events waiting, of every input.
  std::size_t host_events() const { return waiting_ - queues_[kCommands].size(); }
  // The next input: the oldest of an input picked at random among those that hold one.
  // REQUIRES: !empty().
  LoopInput take(std::mt19937& random);

 private:
  static constexpr std::size_t kCommands = 0;
  static constexpr std::size_t kHostEvents = 1;
  static constexpr std::size_t kFirstGossip = 2;
  static constexpr std::size_t kInputs = kFirstGossip + kGossipKinds + 1;

  std::array<std::deque<LoopInput>, kInputs> queues_;
  std::size_t waiting_ = 0;
};

}  // namespace events
