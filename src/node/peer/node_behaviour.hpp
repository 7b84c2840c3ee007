#pragma once
// The node's network behaviour: gossip on "Validators", request-response on "/vx/17.0" and
// ping, handed to the host in that order so that it polls them in that order.

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/p2p/gossipsub/host_behaviour.hpp"
#include "platform/p2p/host/host_event.hpp"
#include "platform/p2p/ping/host_behaviour.hpp"
#include "platform/p2p/request_response/host_behaviour.hpp"

namespace node {

inline constexpr std::string_view kValidatorsTopic = "Validators";

struct NodeBehaviour {
  std::shared_ptr<p2p::gossipsub::HostBehaviour> gossipsub;
  std::shared_ptr<p2p::request_response::HostBehaviour> request_response;
  std::shared_ptr<p2p::ping::HostBehaviour> ping;

  // The members in polling order, as the host takes them.
  std::vector<std::shared_ptr<p2p::Behaviour>> members() const;
};

// One member's own event.
using NodeBehaviourEvent =
    std::variant<p2p::gossipsub::Event, p2p::request_response::Event, p2p::ping::Event>;

// Makes the three members with the node's settings (each module's defaults are those), gossip
// signed with `identity` and subscribed to "Validators", block messages urgent (written to a peer
// before the other gossip queued for it) unless the settings pick urgent messages themselves. A
// test may pass other gossip settings (a shorter first heartbeat, say). Fails with kInvalidInput
// when the gossip settings do not validate.
p2p::Result<NodeBehaviour> make_node_behaviour(boost::asio::any_io_executor executor,
                                               const p2p::Keypair& identity,
                                               const p2p::gossipsub::Config& gossip = {});

// The member event a host event carries; std::nullopt for any other behaviour's event.
std::optional<NodeBehaviourEvent> node_behaviour_event(const p2p::BehaviourEvent& event);

}  // namespace node
