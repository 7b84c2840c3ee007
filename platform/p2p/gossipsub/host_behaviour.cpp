/*
 * Connects the gossip router to the host: connection changes and received RPCs go in, and poll
 * drains the router's answers into host actions. The router knows peers only by their id bytes,
 * while connected_ maps those to open connections, the last in the list being the one written to.
 * A repeating timer wakes the host at each heartbeat.
 */
#include "platform/p2p/gossipsub/host_behaviour.hpp"

#include <utility>

#include "platform/p2p/gossipsub/signing.hpp"

namespace p2p::gossipsub {
namespace {

Instant now() {
  return std::chrono::steady_clock::now();
}

}  // namespace

HostBehaviour::HostBehaviour(boost::asio::any_io_executor executor, Config config,
                             const Keypair& identity, std::uint64_t seed)
    : router_(config, author_for(identity), check_signature, seed, now()),
      dropped_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      heartbeat_interval_(config.heartbeat_interval),
      timer_(std::move(executor)) {}

std::vector<std::string> HostBehaviour::protocols() const {
  return {std::string(kProtocolV11), std::string(kProtocolV10)};
}

// The timer callback calls wake_ unchecked, so it is stored before arming. Arming also needs a
// shared_ptr to own this object already; otherwise the weak pointer is empty and the heartbeat
// chain ends at its first expiry.
void HostBehaviour::set_waker(std::function<void()> wake) {
  wake_ = std::move(wake);
  arm_timer(router_.next_heartbeat());
}

void HostBehaviour::arm_timer(Instant at) {
  timer_.expires_at(at);
  timer_.async_wait([weak = weak_from_this(), at](const boost::system::error_code& error) {
    auto self = weak.lock();
    if (error || !self) {
      return;
    }
    self->wake_();
    // Counts from the planned time, not the actual one, so delays do not add up: with a 1000 ms
    // interval, a beat due at 5000 that runs at 5030 is followed by one due at 6000.
    self->arm_timer(at + self->heartbeat_interval_);
  });
}

Result<std::unique_ptr<HostBehaviour::Handler>> HostBehaviour::make_handler(
    const ConnectionInfo& info) {
  auto entry = connected_.try_emplace(info.peer.bytes(), Connections{info.peer, {}}).first;
  entry->second.ids.push_back(info.id);
  // Also for a peer connected already: its RPCs go to this connection from now on.
  router_.on_peer_connected(info.peer.bytes());
  return std::make_unique<StreamHandler>(router_.config(), dropped_);
}

void HostBehaviour::on_connection_closed(const ConnectionInfo& info) {
  auto entry = connected_.find(info.peer.bytes());
  if (entry == connected_.end()) {
    return;
  }
  auto& ids = entry->second.ids;
  // Must be read before the erase changes the last element. With ids {3, 7}, closing 7 moves the
  // RPCs to 3, while closing 3 leaves them on 7. The list is not empty here, because an entry is
  // removed together with its last id.
  const bool was_written = ids.back() == info.id;
  std::erase(ids, info.id);
  if (ids.empty()) {
    connected_.erase(entry);
    router_.on_peer_disconnected(info.peer.bytes());
  } else if (was_written) {
    router_.on_peer_connected(info.peer.bytes());  // the RPCs move to the newest one left
  }
}

void HostBehaviour::on_event(const ConnectionInfo& info, InboundRpc event) {
  router_.on_rpc(info.peer.bytes(), event.rpc, now());
}

void HostBehaviour::poll(Actions& actions) {
  // Ticking first lets the loop below hand out whatever a due heartbeat produces in the same
  // round.
  router_.tick(now());
  while (auto action = router_.poll()) {
    if (auto* send = std::get_if<SendRpc>(&*action)) {
      auto peer = connected_.find(send->peer);
      // An RPC for a peer with no connection left is dropped.
      if (peer != connected_.end()) {
        actions.notify(peer->second.peer, peer->second.ids.back(),
                       OutboundRpc{std::move(send->rpc)});
      }
    } else if (auto* event = std::get_if<Event>(&*action)) {
      const auto* message = std::get_if<MessageReceived>(event);
      // Read before the move below, since message points into the event.
      const bool urgent = message != nullptr && message->urgent;
      actions.generate(std::move(*event), urgent);
    }
  }
}

bool HostBehaviour::subscribe(const std::string& topic) {
  return router_.subscribe(topic, now());
}

std::expected<MessageId, gossipsub::Error> HostBehaviour::publish(const std::string& topic,
                                                                  Bytes data) {
  return router_.publish(topic, std::move(data), now());
}

void HostBehaviour::add_explicit_peer(const PeerId& peer) {
  router_.add_explicit_peer(peer.bytes());
}

}  // namespace p2p::gossipsub
