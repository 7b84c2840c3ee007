#pragma once
// For the network scenarios: a hostile peer on the mesh. It is a host built as the node's (an
// identity of its own, the node's behaviour: gossip on "Validators", "/vx/17.0", ping), dialled
// to one devnet relay, that publishes on "Validators" whatever the test hands it: a forged record
// as a gossip message, or any bytes at all. The relay forwards gossip to every peer it serves, so
// what this peer publishes reaches every node as a message authored (and signed) by this peer.
// It hears the block messages of the mesh too, so that it can act as a validator of its own.
//
// It accepts frames up to kLargestFrame, far over the 64 KiB the node's gossip layer takes, so a
// test can also hand the mesh oversized messages.
//
// Threading: the peer runs on worker threads of its own; its member functions may be called from
// any other thread and return once the host has taken the message.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/records/messages.hpp"

namespace network_testing {

class HostilePeer {
 public:
  static constexpr std::size_t kLargestFrame = 4 * 1024 * 1024;

  // Dials the relay at `relay_address` ("/ip4/IP/tcp/PORT/p2p/PEERID") and waits, at most
  // `limit`, until the relay's subscription to "Validators" has arrived, so that the first
  // message already goes out. Fails with a text naming the step that failed.
  static std::expected<std::unique_ptr<HostilePeer>, std::string> connect(
      const std::string& relay_address, std::chrono::milliseconds limit);
  ~HostilePeer();
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  const records::PeerId& peer_id() const;

  // Publishes `data` on "Validators"; false when the gossip layer refused it (data it already
  // published, or no peer to send it to) or dropped it for a full outbound queue.
  bool publish(std::string_view data);
  bool publish(const records::GossipMessage& message);

  // The next block message heard on "Validators" (at most kHeardBlocks are kept, the oldest
  // dropped), waiting at most `limit`; none when none came.
  std::optional<records::BlockMessage> next_block_message(std::chrono::milliseconds limit);
  static constexpr std::size_t kHeardBlocks = 1000;

 private:
  struct State;
  explicit HostilePeer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace network_testing
