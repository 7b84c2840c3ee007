#pragma once

// The identifiers of messages seen lately, each remembered for a fixed time after it was first
// seen. Time comes from the caller, so the cache never reads a clock. Not thread-safe.

#include <chrono>
#include <deque>
#include <set>
#include <utility>

#include "platform/p2p/gossipsub/config.hpp"

namespace p2p::gossipsub {

class SeenCache {
 public:
  explicit SeenCache(std::chrono::steady_clock::duration ttl);

  // True when `id` was seen less than the ttl before `now`.
  bool contains(const MessageId& id, Instant now);

  // Remembers `id` from `now` on. Returns false, changing nothing, when it is already known.
  bool insert(const MessageId& id, Instant now);

 private:
  void expire(Instant now);

  std::chrono::steady_clock::duration ttl_;
  std::set<MessageId, BytesLess> ids_;
  std::deque<std::pair<Instant, MessageId>> by_age_;
};

}  // namespace p2p::gossipsub
