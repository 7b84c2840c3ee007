#pragma once

// The gossip router plugged into the host: HostBehaviour keeps the network-wide state (the
// sans-IO router) and StreamHandler runs one connection's gossip streams.
//
// Each side of a connection writes its RPCs on one outbound stream it opens ("/meshsub/1.1.0",
// else "/meshsub/1.0.0") and reads the peer's RPCs from every stream the peer opened. A peer with
// several connections (it reconnected before the old connection's close was handled, or both
// sides dialled at once) is one peer of the router: its RPCs go to its newest connection, and
// whenever they move to another one (a newer connection opens, or the newest closes while an
// older one lives) our subscriptions are announced there again, since the reader at the other end
// may be a restarted peer that knows nothing of us. The peer leaves the router only with its last
// connection. Heartbeats run from a timer on the executor given at construction; the timer only
// wakes the host, and every router call happens inside the host's calls. The RPCs waiting for one
// connection's stream are bounded by max_outbound_queue_size: a peer that stops reading gets no
// more until its stream takes what is queued, and the RPCs refused meanwhile are dropped and
// counted.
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

#include "platform/p2p/gossipsub/behaviour.hpp"
#include "platform/p2p/host/typed_behaviour.hpp"
#include "platform/p2p/identity/keypair.hpp"
#include "platform/runtime/channel.hpp"

namespace p2p::gossipsub {

// From a handler: one RPC read from the peer.
struct InboundRpc {
  Rpc rpc;
};

// To a handler: one RPC to write to the peer.
struct OutboundRpc {
  Rpc rpc;
};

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

  gossipsub::Behaviour router_;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
  std::chrono::milliseconds heartbeat_interval_;
  std::function<void()> wake_;
  boost::asio::steady_timer timer_;
  std::map<Bytes, Connections, BytesLess> connected_;
};

class StreamHandler final : public TypedHandler<InboundRpc, OutboundRpc> {
 public:
  // Frames within config.max_transmit_size, at most config.max_outbound_queue_size waiting;
  // each RPC dropped for a full queue adds one to `dropped`.
  StreamHandler(const Config& config, std::shared_ptr<std::atomic<std::uint64_t>> dropped);

  void on_start(ConnectionContext& context) override;
  void on_inbound_stream(std::string_view protocol, std::unique_ptr<MuxedStream> stream) override;
  void on_message(OutboundRpc message) override;

 private:
  struct Queued {
    Rpc rpc;
    std::size_t size = 0;  // framed
  };

  StreamHandler(const Config& config, std::shared_ptr<std::atomic<std::uint64_t>> dropped,
                std::pair<runtime::Sender<Queued>, runtime::Receiver<Queued>> channel);
  Awaitable<void> write_rpcs();
  Awaitable<void> read_rpcs(std::unique_ptr<MuxedStream> stream);

  std::size_t max_transmit_size_;
  std::size_t max_queued_size_;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
  ConnectionContext* context_ = nullptr;
  runtime::Sender<Queued> outbox_;
  runtime::Receiver<Queued> pending_;
  std::size_t queued_size_ = 0;  // framed bytes in the queue and in the write under way
};

}  // namespace p2p::gossipsub
