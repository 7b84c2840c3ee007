/*
 * Sorts the loop's inputs into separate queues and hands them out in random order across queues.
 * Commands, plain host events and each kind of gossip wait apart, so a flood of one kind cannot
 * hold up the others. The kind is read from the first bytes of the message without parsing it
 * whole.
 */
#include "src/events/input_queues.hpp"

#include <any>
#include <string_view>

#include "platform/p2p/gossipsub/behaviour.hpp"

namespace events {
namespace {

// The position in this list is the kind's number and so picks its queue.
constexpr std::array<std::string_view, kGossipKinds> kGossipTags = {
    "BlockMessage", "Transaction", "Outnode", "SyncMessage", "ValidatorReq", "RelaySync"};

constexpr bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The gossip message a host event carries, if it is one.
const p2p::gossipsub::MessageReceived* gossip_message(const p2p::HostEvent& event) {
  const auto* behaviour_event = std::get_if<p2p::BehaviourEvent>(&event);
  if (behaviour_event == nullptr) {
    return nullptr;
  }
  // The pointer form of any_cast gives null for another behaviour's event instead of throwing.
  const auto* gossip = std::any_cast<p2p::gossipsub::Event>(&behaviour_event->event);
  if (gossip == nullptr) {
    return nullptr;
  }
  return std::get_if<p2p::gossipsub::MessageReceived>(gossip);
}

}  // namespace

// Reads only the first key of a JSON object; anything else gives kGossipKinds, one past the last
// kind, which push also uses as a queue offset.
std::size_t gossip_kind(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < text.size() && is_json_space(text[at])) {
      ++at;
    }
  };
  skip_space();
  if (at >= text.size() || text[at] != '{') {
    return kGossipKinds;
  }
  ++at;
  skip_space();
  if (at >= text.size() || text[at] != '"') {
    return kGossipKinds;
  }
  const std::string_view rest = text.substr(at + 1);
  for (std::size_t kind = 0; kind < kGossipKinds; ++kind) {
    const std::string_view tag = kGossipTags[kind];
    // The closing quote must follow the tag, so "Transactions" is not taken for "Transaction"; the
    // size test keeps that read inside the text.
    if (rest.starts_with(tag) && rest.size() > tag.size() && rest[tag.size()] == '"') {
      return kind;
    }
  }
  return kGossipKinds;
}

void InputQueues::push(LoopInput input) {
  std::size_t queue = kCommands;
  if (const auto* event = std::get_if<p2p::HostEvent>(&input)) {
    const auto* message = gossip_message(*event);
    queue = message == nullptr ? kHostEvents : kFirstGossip + gossip_kind(message->data);
  }
  // `message` points into `input`, so the queue is chosen before the move.
  queues_[queue].push_back(std::move(input));
  ++waiting_;
}

// At least one input must be waiting: with none, `count - 1` wraps round and there is no queue to
// pick.
LoopInput InputQueues::take(std::mt19937& random) {
  std::array<std::size_t, kInputs> holding{};
  std::size_t count = 0;
  for (std::size_t queue = 0; queue < kInputs; ++queue) {
    if (!queues_[queue].empty()) {
      holding[count++] = queue;
    }
  }
  // The draw is between non-empty queues, not inputs: with 100 block messages and one command
  // waiting, the command has a one in two chance. Within a queue, arrival order holds.
  std::uniform_int_distribution<std::size_t> pick(0, count - 1);
  auto& chosen = queues_[holding[pick(random)]];
  LoopInput input = std::move(chosen.front());
  chosen.pop_front();
  --waiting_;
  return input;
}

}  // namespace events
