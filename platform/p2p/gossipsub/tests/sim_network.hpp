/*
 * Drives gossipsub routers against each other, with made-up signatures in place of real keys.
 * SimNetwork polls each router for actions: a received message is recorded under its node's index,
 * and an outgoing RPC passes through the framing of its link into the target router, which may
 * then have actions of its own. A node's peer key is made from its index, and that is how the
 * target of an RPC is turned back into a node. A test that calls a router directly has to call
 * run() afterwards to have its outputs delivered. Lone instead holds one router whose peers exist
 * only as keys, for tests that look at what it sends.
 */
#pragma once

// A network of routers wired in memory for tests. Every RPC goes through the real frame codec
// and an RpcFraming on its way, and time moves only when the test says so.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/p2p/gossipsub/router.hpp"
#include "platform/p2p/gossipsub/rpc_framing.hpp"

namespace p2p::gossipsub::testing {

inline Bytes bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Index 3 gives the bytes of "peer-3". The same index gives the same key each time, which
// index_of() relies on.
inline PeerKey peer_key(std::size_t index) {
  return bytes_of("peer-" + std::to_string(index));
}

// A stand-in signature: the author's id followed by a digest of the payload. Only an author
// knows how to make its own (no test forges it except on purpose).
inline Bytes fake_signature(const PeerKey& author, std::span<const std::uint8_t> payload) {
  // Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, so a change in
  // the value or the order of bytes changes the digest.
  std::uint64_t digest = 1469598103934665603ULL;
  for (const std::uint8_t byte : payload) {
    digest = (digest ^ byte) * 1099511628211ULL;
  }
  Bytes signature = author;
  // Appends the digest low byte first. For "peer-9" the signature is 6 + 8 = 14 bytes.
  for (int i = 0; i < 8; ++i) {
    signature.push_back(static_cast<std::uint8_t>(digest >> (8 * i)));
  }
  return signature;
}

inline Author fake_author(const PeerKey& peer) {
  // The lambda holds its own copy of the peer key, so the author may outlive the argument.
  return Author{
      peer, [peer](std::span<const std::uint8_t> payload) { return fake_signature(peer, payload); },
      std::nullopt};
}

inline bool fake_check(const Message& message, std::span<const std::uint8_t> payload) {
  // A message without author or signature fails before either is dereferenced. The signature is
  // made again for the claimed author, so one made by another peer does not match.
  return message.from && message.signature &&
         *message.signature == fake_signature(*message.from, payload);
}

inline const std::string kTopic = "Validators";

// The RPCs `node` has to send, drained.
inline std::vector<SendRpc> sent(Router& node) {
  // Actions that are not RPCs are lost here, so a test that wants events has to poll the router
  // itself.
  std::vector<SendRpc> out;
  while (auto action = node.poll()) {
    if (auto* send = std::get_if<SendRpc>(&*action)) {
      out.push_back(std::move(*send));
    }
  }
  return out;
}

// A single router joined to kTopic, with peers 1..peers connected and subscribed to it, all
// outputs drained.
struct Lone {
  // Lone(3) is peer-0 with peers peer-1 to peer-3. The router joins the topic first, so the peers'
  // subscriptions reach a router that is already on it.
  explicit Lone(std::size_t peers, Config config = {})
      : node(std::move(config), fake_author(peer_key(0)), fake_check, 7, Instant{}) {
    node.subscribe(kTopic, Instant{});
    for (std::size_t i = 1; i <= peers; ++i) {
      node.on_peer_connected(peer_key(i));
      node.on_rpc(peer_key(i), Rpc{{{true, kTopic}}, {}, std::nullopt}, Instant{});
    }
    sent(node);
  }
  // Delivers `control` as if `peer` had sent it. The router's answers stay queued until the test
  // calls sent(node).
  void control(std::size_t peer, ControlMessage control, Instant at = Instant{}) {
    node.on_rpc(peer_key(peer), Rpc{{}, {}, std::move(control)}, at);
  }
  Router node;
};

class SimNetwork {
 public:
  SimNetwork(std::size_t nodes, const Config& config) {
    for (std::size_t i = 0; i < nodes; ++i) {
      nodes_.push_back(
          std::make_unique<Router>(config, fake_author(peer_key(i)), fake_check, i + 1, now_));
      received_.emplace_back();
    }
  }

  Router& node(std::size_t i) { return *nodes_[i]; }
  std::size_t size() const { return nodes_.size(); }
  Instant now() const { return now_; }
  const std::vector<MessageReceived>& received(std::size_t i) const { return received_[i]; }

  // Each direction has its own framing, so bytes of one never mix with the other's. Connecting a
  // pair again keeps its links but tells both routers again. What the routers want to send waits
  // for run().
  void connect(std::size_t a, std::size_t b) {
    links_.try_emplace({a, b}, kMaxTransmit);
    links_.try_emplace({b, a}, kMaxTransmit);
    nodes_[a]->on_peer_connected(peer_key(b));
    nodes_[b]->on_peer_connected(peer_key(a));
  }

  void connect_all() {
    for (std::size_t a = 0; a < size(); ++a) {
      // Starting at a + 1 links each pair once: three nodes give 0-1, 0-2 and 1-2.
      for (std::size_t b = a + 1; b < size(); ++b) {
        connect(a, b);
      }
    }
  }

  void subscribe_all(const std::string& topic) {
    for (auto& node : nodes_) {
      node->subscribe(topic, now_);
    }
    run();
  }

  // Delivers every pending output until the network is quiet.
  void run() {
    // A delivery can give work to a node whose turn has passed, say from node 2 to node 0, so
    // passes repeat until one finds no action at all.
    bool moved = true;
    while (moved) {
      moved = false;
      for (std::size_t i = 0; i < size(); ++i) {
        while (auto action = nodes_[i]->poll()) {
          moved = true;
          deliver(i, std::move(*action));
        }
      }
    }
  }

  void advance(std::chrono::milliseconds step, std::size_t times = 1) {
    for (std::size_t t = 0; t < times; ++t) {
      // Ticks all routers at the same instant before delivering anything. advance(1000ms, 3) ticks
      // at 1, 2 and 3 seconds, not once at 3.
      now_ += step;
      for (auto& node : nodes_) {
        node->tick(now_);
      }
      run();
    }
  }

  std::size_t index_of(const PeerKey& key) const {
    for (std::size_t i = 0; i < size(); ++i) {
      if (peer_key(i) == key) {
        return i;
      }
    }
    // size() stands for "no such node". In a network of three, peer-9 gives 3, which has no link,
    // so deliver() drops the RPC.
    return size();
  }

 private:
  void deliver(std::size_t from, Action action) {
    // Of the events only received messages are kept; the others are discarded.
    if (auto* event = std::get_if<Event>(&action)) {
      if (auto* message = std::get_if<MessageReceived>(event)) {
        received_[from].push_back(std::move(*message));
      }
      return;
    }
    auto* send = std::get_if<SendRpc>(&action);
    if (send == nullptr) {
      return;
    }
    const std::size_t to = index_of(send->peer);
    auto link = links_.find({from, to});
    // An RPC to a node never connected, or to a peer outside the network, vanishes as it would
    // without a route.
    if (link == links_.end()) {
      return;
    }
    link->second.queue(send->rpc);
    // One RpcFraming plays both ends of the direction: it writes the frames and reads them back at
    // once. A large RPC may come back as several, hence the loop below.
    auto rpcs = link->second.on_inbound_bytes(link->second.take_outbound());
    if (!rpcs) {
      // Marks the running test as failed but lets it go on.
      ADD_FAILURE() << rpcs.error().text;
      return;
    }
    for (const auto& rpc : *rpcs) {
      nodes_[to]->on_rpc(peer_key(from), rpc, now_);
    }
  }

  static constexpr std::size_t kMaxTransmit = 65536;
  Instant now_{};
  std::vector<std::unique_ptr<Router>> nodes_;
  std::vector<std::vector<MessageReceived>> received_;
  // Keyed by {from, to}, one entry for each direction.
  std::map<std::pair<std::size_t, std::size_t>, RpcFraming> links_;
};

}  // namespace p2p::gossipsub::testing
