#pragma once

// The gossip router: network-wide state of the publish/subscribe protocol (subscriptions, the
// mesh of each topic, fanout, the message and duplicate caches, explicit peers) without any I/O.
//
// Inputs are calls: a peer connected or left, an RPC decoded from a peer, a publish, and
// `tick` with the caller's clock. Outputs are taken with `poll`: RPCs to send to a peer, peers
// to dial, and events for the application. The router reads no clock and draws randomness only
// from the seed it was built with, so a run is reproducible.
//
// Messages are signed by `Author::sign` and checked by the `SignatureCheck` given at
// construction; both see exactly the bytes of `signing_payload`.
//
// What a peer can make the router keep is bounded: at most max_subscriptions_per_peer topics
// per peer (subscriptions to more are ignored), and back-off entries only for topics joined
// (GRAFT and PRUNE naming any other topic are ignored, unanswered).
//
// Not thread-safe: one owner drives it. References returned stay valid until the next call.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/p2p/gossipsub/config.hpp"
#include "platform/p2p/gossipsub/message_cache.hpp"
#include "platform/p2p/gossipsub/seen_cache.hpp"

namespace p2p::gossipsub {

// The local identity as the router needs it.
struct Author {
  PeerKey peer_id;
  // Signs the given payload with the identity key.
  std::function<Bytes(std::span<const std::uint8_t>)> sign;
  // Sent in each message's `key` field; empty when the peer id embeds the key (Ed25519).
  std::optional<Bytes> public_key;
};

// True when `signature` of `message` is a valid signature of `payload` by the key of
// `message.from` (or by `message.key`, which must belong to `message.from`).
using SignatureCheck =
    std::function<bool(const Message& message, std::span<const std::uint8_t> payload)>;

struct Subscribed {
  PeerKey peer;
  std::string topic;
};

struct Unsubscribed {
  PeerKey peer;
  std::string topic;
};

struct MessageReceived {
  PeerKey propagation_source;   // the peer that handed the message over
  std::optional<Bytes> source;  // the author, when the message names one
  MessageId id;
  std::string topic;
  Bytes data;
  bool urgent = false;  // Config::urgent picks the message
};

using Event = std::variant<Subscribed, Unsubscribed, MessageReceived>;

struct SendRpc {
  PeerKey peer;
  Rpc rpc;
};

struct DialPeer {
  PeerKey peer;
};

using Action = std::variant<SendRpc, DialPeer, Event>;

class Router {
 public:
  // `now` starts the heartbeat schedule: the first heartbeat is due after the initial delay.
  // REQUIRES: validate(config) succeeds; `author.sign` and `check` are set.
  Router(Config config, Author author, SignatureCheck check, std::uint64_t seed, Instant now);

  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // A connection to `peer` carries the gossip protocol; our subscriptions are sent to it.
  // Called again for a peer already connected when its RPCs move to another stream (a newer
  // connection): the peer keeps all the router knows of it, and our subscriptions are sent again,
  // with a GRAFT for each of our meshes it is in, since the reader at the other end may know
  // nothing of us (the peer may have restarted).
  void on_peer_connected(const PeerKey& peer);
  // The last gossip connection to `peer` is gone; it leaves every mesh and fanout.
  void on_peer_disconnected(const PeerKey& peer);
  // One decoded RPC from a connected peer (an RPC from an unknown peer is ignored).
  void on_rpc(const PeerKey& peer, const Rpc& rpc, Instant now);

  // Joins `topic` (grafting up to D peers) and tells every peer. False when already joined.
  bool subscribe(const std::string& topic, Instant now);
  // Leaves `topic` (pruning its mesh) and tells every peer. False when not joined.
  bool unsubscribe(const std::string& topic, Instant now);

  // Signs and sends `data` on `topic`. Errors: kTooLarge (over the largest transmit size),
  // kDuplicate (the same id was seen within the duplicate window), kNoPeers (no peer to send
  // to; nothing is remembered, so the same data may be published again).
  std::expected<MessageId, Error> publish(const std::string& topic, Bytes data, Instant now);

  // Messages are always exchanged with `peer`, outside the mesh; it is dialled while absent.
  void add_explicit_peer(const PeerKey& peer);

  // Runs every heartbeat that is due at `now`.
  void tick(Instant now);
  Instant next_heartbeat() const { return next_heartbeat_; }

  // The next output, std::nullopt when there is none.
  std::optional<Action> poll();

  PeerSet mesh_peers(const std::string& topic) const;
  PeerSet fanout_peers(const std::string& topic) const;
  std::set<std::string> peer_topics(const PeerKey& peer) const;
  // The topics joined, and the settings the router runs with.
  const std::set<std::string>& topics() const { return topics_; }
  const Config& config() const { return config_; }

 private:
  struct PeerState {
    std::set<std::string> topics;
    std::size_t ihave_entries = 0;  // IHAVE entries taken since the last heartbeat
    std::size_t ids_asked = 0;      // ids asked for by IWANT since the last heartbeat
  };

  void handle_subscription(const PeerKey& peer, const SubOpts& sub);
  void handle_message(const PeerKey& peer, const Message& message, Instant now);
  void handle_control(const PeerKey& peer, const ControlMessage& control, Instant now);
  bool is_valid(const Message& message) const;
  void forward(const Message& message, const PeerKey& from);

  void heartbeat(Instant now);
  void maintain_mesh(const std::string& topic, PeerSet& mesh, Instant now);
  void maintain_fanout(Instant now);
  void emit_gossip(const std::string& topic, const PeerSet& exclude);
  void flush_control();

  // Up to `count` connected peers of `topic`, chosen at random among those `accept` admits.
  std::vector<PeerKey> pick_peers(const std::string& topic, std::size_t count,
                                  const std::function<bool(const PeerKey&)>& accept);
  bool backed_off(const std::string& topic, const PeerKey& peer, Instant now) const;
  void back_off(const std::string& topic, const PeerKey& peer, Instant until);
  bool is_explicit(const PeerKey& peer) const { return explicit_peers_.contains(peer); }

  ControlMessage& pending_control(const PeerKey& peer) { return pending_control_[peer]; }
  void send(const PeerKey& peer, Rpc rpc);
  void send_message(const PeerKey& peer, const Message& message);

  Config config_;
  Author author_;
  SignatureCheck check_;
  std::mt19937_64 rng_;
  std::uint64_t next_seqno_;
  Instant next_heartbeat_;
  std::uint64_t heartbeats_ = 0;

  std::map<PeerKey, PeerState, BytesLess> peers_;
  PeerSet explicit_peers_;
  std::set<std::string> topics_;
  std::map<std::string, PeerSet> mesh_;
  std::map<std::string, PeerSet> fanout_;
  std::map<std::string, Instant> fanout_last_publish_;
  std::map<std::string, std::map<PeerKey, Instant, BytesLess>> backoff_;  // by topic, then peer
  MessageCache message_cache_;
  SeenCache seen_;
  std::map<PeerKey, ControlMessage, BytesLess> pending_control_;
  std::deque<Action> actions_;
};

}  // namespace p2p::gossipsub
