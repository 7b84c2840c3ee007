/*
 * Sorts the loop's inputs into one deque each and decides which deque gives up its front next.
 * push stamps every input from one shared counter, so the fronts of different deques can be
 * compared by age. take first settles commands against host events, then lets next_host_input and
 * next_other_input choose among the host's deques. The record of the last host input and its
 * streak changes in take alone, once the choice is made.
 */
#include "src/node/loop/input_queues.hpp"

#include <string_view>

#include "platform/p2p/gossipsub/host_behaviour.hpp"
#include "src/records/message_json.hpp"

namespace node {
namespace {

// The gossip message a host event carries, if it is one.
const p2p::gossipsub::MessageReceived* gossip_message(const p2p::HostEvent& event) {
  const auto* behaviour_event = std::get_if<p2p::BehaviourEvent>(&event);
  if (behaviour_event == nullptr) {
    return nullptr;
  }
  const auto* gossip = p2p::gossipsub::HostBehaviour::event_of(*behaviour_event);
  if (gossip == nullptr) {
    return nullptr;
  }
  return std::get_if<p2p::gossipsub::MessageReceived>(gossip);
}

}  // namespace

std::size_t gossip_kind(std::span<const std::uint8_t> data) {
  return records::gossip_kind(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void InputQueues::push(LoopInput input) {
  std::size_t queue = kCommands;
  if (const auto* event = std::get_if<p2p::HostEvent>(&input)) {
    const auto* message = gossip_message(*event);
    // The kind is used as an index, so it must be at most kGossipKinds, the extra input, to stay
    // inside queues_.
    queue = message == nullptr ? kHostEvents : kFirstGossip + gossip_kind(message->data);
  }
  queues_[queue].push_back(Waiting{arrivals_++, std::move(input)});
  ++waiting_;
}

std::size_t InputQueues::next_host_input() {
  const bool blocks_wait = !queues_[kBlocks].empty();
  // host_events() counts blocks too: with 5 host events of which 3 are blocks, 5 > 3 says another
  // input waits.
  const bool others_wait = host_events() > queues_[kBlocks].size();
  return block_turns_.urgent_next(blocks_wait, others_wait) ? kBlocks : next_other_input();
}

std::size_t InputQueues::next_other_input() const {
  const auto oldest_except = [this](std::size_t skipped) {
    // kInputs stands for no queue: returned, it means none was found; passed as `skipped`, it
    // skips nothing.
    std::size_t chosen = kInputs;
    for (std::size_t queue = kHostEvents; queue < kInputs; ++queue) {
      if (queue == skipped || queue == kBlocks || queues_[queue].empty()) {
        continue;
      }
      if (chosen == kInputs || queues_[queue].front().arrival < queues_[chosen].front().arrival) {
        chosen = queue;
      }
    }
    return chosen;
  };
  const std::size_t oldest = oldest_except(kInputs);
  // After 16 turns in a row the 17th goes to the oldest other input, or to the same one if no
  // other waits. A block taken in between starts the count again at 1, a command leaves it as it
  // is.
  if (oldest == last_host_input_ && streak_ >= kStreak) {
    if (const std::size_t other = oldest_except(oldest); other != kInputs) {
      return other;
    }
  }
  return oldest;
}

LoopInput InputQueues::take_from(std::size_t queue) {
  LoopInput input = std::move(queues_[queue].front().input);
  queues_[queue].pop_front();
  --waiting_;
  return input;
}

LoopInput InputQueues::take(std::mt19937& random) {
  const bool commands_wait = !queues_[kCommands].empty();
  if (commands_wait && (host_events() == 0 || std::bernoulli_distribution(0.5)(random))) {
    return take_from(kCommands);
  }
  const std::size_t queue = next_host_input();
  streak_ = queue == last_host_input_ ? streak_ + 1 : 1;
  last_host_input_ = queue;
  return take_from(queue);
}

}  // namespace node
