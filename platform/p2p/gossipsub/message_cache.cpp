/*
 * Holds each message once in a map keyed by id, while a deque of windows, newest in front, notes
 * which ids came in between two shifts and so decides when they leave. Each id in a window has an
 * entry, and each indexed signature leads to a live one; put and shift change the three containers
 * together to keep that true.
 */
#include "platform/p2p/gossipsub/message_cache.hpp"

namespace p2p::gossipsub {

MessageCache::MessageCache(std::size_t gossip, std::size_t history)
    : gossip_(gossip), windows_(history) {}

void MessageCache::put(const MessageId& id, const Message& message) {
  if (!entries_.try_emplace(id, Entry{message, {}}).second) {
    return;
  }
  windows_.front().emplace_back(id, message.topic);
  if (message.signature) {
    by_signature_.try_emplace(*message.signature, id);
  }
}

const MessageId* MessageCache::id_of(const Message& message) const {
  if (!message.signature) {
    return nullptr;
  }
  auto known = by_signature_.find(*message.signature);
  if (known == by_signature_.end()) {
    return nullptr;
  }
  auto entry = entries_.find(known->second);
  // A matching signature does not prove the messages equal, so every field is compared before the
  // id is reused.
  return entry != entries_.end() && entry->second.message == message ? &known->second : nullptr;
}

const Message* MessageCache::fetch(const MessageId& id, const PeerKey& peer, std::size_t limit) {
  auto entry = entries_.find(id);
  if (entry == entries_.end()) {
    return nullptr;
  }
  // A new peer starts at zero, so with a limit of 3 its fourth fetch gets nullptr.
  std::size_t& count = entry->second.fetches[peer];
  if (count >= limit) {
    return nullptr;
  }
  ++count;
  return &entry->second.message;
}

std::vector<MessageId> MessageCache::gossip_ids(const std::string& topic) const {
  std::vector<MessageId> ids;
  for (std::size_t w = 0; w < gossip_ && w < windows_.size(); ++w) {
    for (const auto& [id, id_topic] : windows_[w]) {
      if (id_topic == topic) {
        ids.push_back(id);
      }
    }
  }
  return ids;
}

// With a history of 3, a message survives two shifts and leaves in the third.
void MessageCache::shift() {
  for (const auto& [id, topic] : windows_.back()) {
    auto entry = entries_.find(id);
    if (const auto& signature = entry->second.message.signature) {
      // Another message with this signature may be the one indexed, or none any more.
      auto known = by_signature_.find(*signature);
      if (known != by_signature_.end() && known->second == id) {
        by_signature_.erase(known);
      }
    }
    entries_.erase(entry);
  }
  windows_.pop_back();
  windows_.emplace_front();
}

}  // namespace p2p::gossipsub
