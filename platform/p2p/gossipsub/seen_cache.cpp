/*
 * Holds each id twice, in a set for lookup and in a queue in insertion order, and drops expired
 * ids from both before each lookup or insert.
 */
#include "platform/p2p/gossipsub/seen_cache.hpp"

namespace p2p::gossipsub {

SeenCache::SeenCache(std::chrono::steady_clock::duration ttl) : ttl_(ttl) {}

bool SeenCache::contains(const MessageId& id, Instant now) {
  expire(now);
  return ids_.contains(id);
}

bool SeenCache::insert(const MessageId& id, Instant now) {
  expire(now);
  if (!ids_.insert(id).second) {
    return false;
  }
  by_age_.emplace_back(now, id);
  return true;
}

void SeenCache::expire(Instant now) {
  // Stops at the first entry still young enough, so `now` must not go backwards between calls.
  while (!by_age_.empty() && now - by_age_.front().first >= ttl_) {
    ids_.erase(by_age_.front().second);
    by_age_.pop_front();
  }
}

}  // namespace p2p::gossipsub
