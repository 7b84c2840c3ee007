#pragma once

// The gossip router plugged into the host: HostBehaviour keeps the network-wide state (the
// sans-IO Router) and a StreamHandler (stream_handler.hpp) runs each connection's gossip streams.
//
// A peer with several connections (it reconnected before the old connection's close was handled,
// or both sides dialled at once) is one peer of the router: its RPCs go to its newest connection,
// and whenever they move to another one (a newer connection opens, or the newest closes while an
// older one lives) our subscriptions are announced there again, since the reader at the other end
// may be a restarted peer that knows nothing of us. The peer leaves the router only with its last
// connection. Heartbeats run from a timer on the executor given at construction; the timer only
// wakes the host, and every router call happens inside the host's calls.
//
// Threading: as every behaviour, called on the host strand only, and so are the operations below
// (subscribe, publish, add_explicit_peer and the views of the router): from any other thread or
// coroutine the one road is the host's, Host::call (or Host::invoke):
//   auto id = co_await host.call([&] { return gossip.publish(topic, std::move(data)); });

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/p2p/gossipsub/router.hpp"
#include "platform/p2p/gossipsub/stream_handler.hpp"
#include "platform/p2p/host/typed_behaviour.hpp"
#include "platform/p2p/identity/keypair.hpp"

namespace p2p::gossipsub {

class HostBehaviour final : public TypedBehaviour<InboundRpc, OutboundRpc, Event>,
                            public std::enable_shared_from_this<HostBehaviour> {
 public:
  // Messages are signed with `identity`; `seed` drives the router's random choices.
  // REQUIRES: validate(config) succeeds. Make it with std::make_shared.
  HostBehaviour(boost::asio::any_io_executor executor, Config config, const Keypair& identity,
                std::uint64_t seed);

  std::string_view name() const override { return "gossipsub"; }
  std::vector<std::string> protocols() const override;
  void set_waker(std::function<void()> wake) override;
  Result<std::unique_ptr<Handler>> make_handler(const ConnectionInfo& info) override;
  void on_connection_closed(const ConnectionInfo& info) override;
  void on_event(const ConnectionInfo& info, InboundRpc event) override;
  // Runs a due heartbeat, then hands over the router's outputs: RPCs to the peer's newest
  // connection's handler, events to the application. A router's request to dial is dropped:
  // the host keeps the addresses, and the node adds explicit peers only once they are connected.
  void poll(Actions& actions) override;

  bool subscribe(const std::string& topic);
  std::expected<MessageId, gossipsub::Error> publish(const std::string& topic, Bytes data);
  void add_explicit_peer(const PeerId& peer);
  const std::set<std::string>& topics() const { return router_.topics(); }
  PeerSet mesh_peers(const std::string& topic) const { return router_.mesh_peers(topic); }
  std::set<std::string> peer_topics(const PeerId& peer) const {
    return router_.peer_topics(peer.bytes());
  }
  const Config& config() const { return router_.config(); }
  // RPCs dropped so far because a connection's outbound queue was full. Any thread.
  std::uint64_t dropped_rpcs() const { return dropped_->load(); }

 private:
  void arm_timer(Instant at);

  // The open connections of a connected peer, oldest first; the newest carries its RPCs.
  struct Connections {
    PeerId peer;
    std::vector<ConnectionId> ids;
  };

  gossipsub::Router router_;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
  std::chrono::milliseconds heartbeat_interval_;
  std::function<void()> wake_;
  boost::asio::steady_timer timer_;
  std::map<Bytes, Connections, BytesLess> connected_;
};

}  // namespace p2p::gossipsub
