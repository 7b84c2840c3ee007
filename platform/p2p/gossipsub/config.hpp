#pragma once

// Every setting of the gossip layer. The defaults are the values the node runs with; a test may
// change any of them. Plain value; copy freely.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <set>
#include <vector>

#include "platform/p2p/gossipsub/errors.hpp"
#include "platform/p2p/gossipsub/protocol.hpp"

namespace p2p::gossipsub {

using Instant = std::chrono::steady_clock::time_point;
using MessageId = Bytes;
using PeerKey = Bytes;  // a peer id in its binary (multihash) form
using PeerSet = std::set<PeerKey, BytesLess>;
using MessageIdFn = std::function<MessageId(const Message&)>;
using UrgentFn = std::function<bool(const Message&)>;

enum class ValidationMode {
  kStrict,      // every message must carry its author, sequence number and a valid signature
  kPermissive,  // unsigned messages pass; a message that carries a signature must verify
};

// The first 16 bytes of the SHA-256 digest of the message's data (no data hashes as empty).
// Identical data from two authors therefore gets one identifier.
MessageId gossip_message_id(const Message& message);

struct Config {
  std::size_t mesh_n = 6;        // D
  std::size_t mesh_n_low = 4;    // D_low
  std::size_t mesh_n_high = 10;  // D_high
  std::size_t gossip_lazy = 1;   // D_lazy
  double gossip_factor = 0.1;
  std::chrono::milliseconds heartbeat_initial_delay{5000};
  std::chrono::milliseconds heartbeat_interval{1000};
  std::chrono::seconds fanout_ttl{60};
  std::size_t history_length = 5;  // heartbeats a message stays retrievable
  std::size_t history_gossip = 3;  // heartbeats a message is announced
  std::chrono::seconds duplicate_cache_time{280};
  std::size_t max_transmit_size = 65536;
  bool flood_publish = true;
  std::vector<PeerKey> explicit_peers;
  std::size_t explicit_peer_ticks = 300;  // heartbeats between redials of absent explicit peers
  ValidationMode validation_mode = ValidationMode::kStrict;
  MessageIdFn message_id_fn = gossip_message_id;
  std::chrono::seconds prune_backoff{60};
  std::chrono::seconds unsubscribe_backoff{10};
  std::size_t max_ihave_length = 5000;    // ids asked for per peer and heartbeat
  std::size_t max_ihave_messages = 10;    // IHAVE entries taken per peer and heartbeat
  std::size_t gossip_retransmission = 3;  // times one peer may fetch one message by IWANT
  // Topics one peer may be subscribed to; its subscriptions to further topics are ignored.
  std::size_t max_subscriptions_per_peer = 128;
  // Framed RPC bytes waiting to be written to one connection (the one being written included);
  // RPCs that would go over it are dropped, so a peer that stops reading holds at most this.
  std::size_t max_outbound_queue_size = 4 * 1024 * 1024;
  // Messages this answers true for (none without it) go to a peer ahead of every other RPC
  // queued for it, in a queue of their own of max_outbound_queue_size: a flood of other
  // messages neither delays them by more than one frame nor has them dropped. Received, they
  // are urgent events for the application (MessageReceived::urgent), taken ahead of the others.
  UrgentFn urgent;
};

// Checks the settings the router relies on. Error: kInvalidConfig naming the first fault.
std::expected<void, Error> validate(const Config& config);

}  // namespace p2p::gossipsub
