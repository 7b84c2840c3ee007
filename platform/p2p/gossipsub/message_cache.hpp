#pragma once

// The messages of the last few heartbeats: the newest `gossip` windows are announced to peers
// by IHAVE, all `history` windows can be fetched by IWANT; and the ids of the signed ones by
// their signature, so that the copies of a message that arrive from further peers are known
// without computing their id again. Not thread-safe.

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/p2p/gossipsub/config.hpp"

namespace p2p::gossipsub {

class MessageCache {
 public:
  // REQUIRES: 0 < gossip <= history.
  MessageCache(std::size_t gossip, std::size_t history);

  // Keeps `message` under `id` in the newest window; a known id is left as it is.
  void put(const MessageId& id, const Message& message);

  // The id a kept message equal to `message` in every field was put under; nullptr when none is
  // kept (or `message` is unsigned). An id is a function of the message, so it is `message`'s.
  const MessageId* id_of(const Message& message) const;

  // The message for `id` when it is still kept, counting one fetch by `peer`; nullptr
  // also once `peer` has fetched it `limit` times.
  const Message* fetch(const MessageId& id, const PeerKey& peer, std::size_t limit);

  // The ids of `topic` in the gossip windows, newest first.
  std::vector<MessageId> gossip_ids(const std::string& topic) const;

  // Opens a new window and forgets the oldest one.
  void shift();

 private:
  struct Entry {
    Message message;
    std::map<PeerKey, std::size_t, BytesLess> fetches;
  };

  std::size_t gossip_;
  std::map<MessageId, Entry, BytesLess> entries_;
  std::map<Bytes, MessageId, BytesLess> by_signature_;  // of the first kept with each signature
  std::deque<std::vector<std::pair<MessageId, std::string>>> windows_;
};

}  // namespace p2p::gossipsub
