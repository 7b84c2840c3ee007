#pragma once
// One relay of the devnet: a libp2p host built from the node's own pieces (the standard stack
// and NodeBehaviour) listening on the relay's loopback IP, its event loop, and its balance
// service on IP:33369. What it answers is RelayState's; this file only carries events in and
// answers out.
//
// Threading: the public functions may be called from any thread that is not one of the
// executor's; they block until done.

#include <boost/asio/any_io_executor.hpp>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/p2p/host/host.hpp"
#include "platform/runtime/task.hpp"
#include "src/node/peer/node_behaviour.hpp"
#include "tools/devnet/devnet.hpp"
#include "tools/devnet/http_server.hpp"
#include "tools/devnet/relay_state.hpp"

namespace devnet {

class Relay {
 public:
  // REQUIRES: options.ip is set. `first_node` is shared by the relays of one devnet.
  Relay(boost::asio::any_io_executor executor, RelayOptions options, EventLog& events,
        std::shared_ptr<FirstNode> first_node);
  ~Relay();  // stops
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Binds the balance service and the p2p listeners and starts the event loop. Fails with a
  // text naming what could not be bound; nothing stays bound then.
  std::expected<void, std::string> start();
  void stop();
  bool running() const;

  RelayAddress address() const;
  void set_options(const RelayOptions& options);
  // The devnet's other relays: announced with RelaySync, never served as validators.
  void set_peer_relays(const std::vector<RelayAddress>& relays);
  // Dials another relay and waits until each side saw the other subscribe to "Validators".
  std::expected<void, std::string> connect(const RelayAddress& other);
  void announce(const RelayAddress& about);
  // Publishes `message` as the relay's own gossip.
  void gossip(const records::GossipMessage& message);
  // Sends `request` to a connected peer; its answer is ignored. False when the peer id is not
  // one or the relay is down or has no "/vx/17.0".
  bool ask(const std::string& peer, const records::NodeRequest& request);

  void learn_validator(const records::VSync& announcement);
  // See RelayState::hold_blocks and catch_up.
  void hold_blocks();
  void catch_up(const std::vector<records::Block>& other);
  std::vector<records::Block> chain() const;
  // The blocks of the chain numbered after `number`, in order.
  std::vector<records::Block> blocks_after(std::int64_t number) const;
  RelaySnapshot snapshot() const;
  // The gossip RPCs the relay dropped so far because a peer's outbound queue was full (a peer
  // that reads too slowly); 0 while the relay is stopped.
  std::uint64_t dropped_gossip() const;
  std::string balance_of(const std::string& wallet) const;
  // Why a node would refuse `transaction` at intake given the relay's chain and `answered`, the
  // sends taken before it (the transaction rule, with the sender's answered sends as its pending
  // spends), or nothing when it would take it. First drops from `answered` each send that the
  // rule now refuses on its own: the chain holds it, or it can no longer be paid, so no node
  // will take it into a block.
  std::optional<std::string> transaction_refusal(const records::Transaction& transaction,
                                                 std::vector<records::Transaction>& answered) const;

 private:
  boost::asio::awaitable<std::expected<void, std::string>> start_host();
  boost::asio::awaitable<void> run();
  boost::asio::awaitable<void> handle(const p2p::HostEvent& event);
  boost::asio::awaitable<void> handle_request(p2p::request_response::InboundRequest request);
  boost::asio::awaitable<void> send_requests(std::vector<OutgoingRequest> requests);
  boost::asio::awaitable<void> publish(const records::GossipMessage& message);
  boost::asio::awaitable<void> announce_relay(const RelayAddress& about);
  std::optional<HttpResponse> answer_balance(const HttpRequest& request);
  void record(Event event);

  boost::asio::any_io_executor executor_;
  EventLog& events_;
  const p2p::Keypair identity_;
  const std::string ip_;

  mutable std::mutex mutex_;  // guards what follows up to the host
  RelayOptions options_;
  RelayState state_;
  std::vector<RelayAddress> peer_relays_;
  std::uint16_t port_;
  std::uint16_t ws_port_ = 0;

  // Set by start() and reset by stop(), on the calling thread only.
  std::unique_ptr<p2p::Host> host_;
  std::optional<node::NodeBehaviour> behaviour_;
  bool serves_requests_ = false;
  runtime::TaskHandle loop_;
  std::unique_ptr<HttpServer> balance_;
};

}  // namespace devnet
