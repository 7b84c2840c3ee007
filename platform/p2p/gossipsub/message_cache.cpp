#include "platform/p2p/gossipsub/message_cache.hpp"

namespace p2p::gossipsub {

MessageCache::MessageCache(std::size_t gossip, std::size_t history)
    : gossip_(gossip), windows_(history) {}

void MessageCache::put(const MessageId& id, const Message& message) {
  if (entries_.try_emplace(id, Entry{message, {}}).second) {
    windows_.front().emplace_back(id, message.topic);
  }
}

const Message* MessageCache::fetch(const MessageId& id, const PeerKey& peer, std::size_t limit) {
  auto entry = entries_.find(id);
  if (entry == entries_.end()) {
    return nullptr;
  }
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

void MessageCache::shift() {
  for (const auto& [id, topic] : windows_.back()) {
    entries_.erase(id);
  }
  windows_.pop_back();
  windows_.emplace_front();
}

}  // namespace p2p::gossipsub
