#include "src/node/peer/node_behaviour.hpp"

#include <random>
#include <string>

#include "src/records/message_json.hpp"

namespace node {

namespace {

std::uint64_t random_seed() {
  std::random_device device;
  return (std::uint64_t{device()} << 32U) | device();
}

// A block goes to every peer ahead of the transactions queued for it, and is taken here ahead
// of the transactions received before it: a flood of transactions must not make a block late,
// or have it dropped, and its leader timed out.
bool is_block_message(const p2p::gossipsub::Message& message) {
  return message.data &&
         records::gossip_kind(std::string_view(reinterpret_cast<const char*>(message.data->data()),
                                               message.data->size())) == records::kBlockMessageKind;
}

// The event of the member of type `Member` that `event` carries.
template <class Member>
std::optional<NodeBehaviourEvent> member_event(const p2p::BehaviourEvent& event) {
  if (const auto* held = Member::event_of(event)) {
    return NodeBehaviourEvent{*held};
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::shared_ptr<p2p::Behaviour>> NodeBehaviour::members() const {
  return {gossipsub, request_response, ping};
}

p2p::Result<NodeBehaviour> make_node_behaviour(boost::asio::any_io_executor executor,
                                               const p2p::Keypair& identity,
                                               const p2p::gossipsub::Config& gossip) {
  if (auto valid = p2p::gossipsub::validate(gossip); !valid) {
    return p2p::fail(p2p::ErrorKind::kInvalidInput, valid.error().text);
  }
  p2p::gossipsub::Config config = gossip;
  if (!config.urgent) {
    config.urgent = is_block_message;
  }
  NodeBehaviour behaviour{
      std::make_shared<p2p::gossipsub::HostBehaviour>(executor, config, identity, random_seed()),
      std::make_shared<p2p::request_response::HostBehaviour>(executor,
                                                             p2p::request_response::Config{}),
      std::make_shared<p2p::ping::HostBehaviour>(p2p::ping::Config{})};
  behaviour.gossipsub->subscribe(std::string(kValidatorsTopic));
  return behaviour;
}

std::optional<NodeBehaviourEvent> node_behaviour_event(const p2p::BehaviourEvent& event) {
  if (event.behaviour == "gossipsub") {
    return member_event<p2p::gossipsub::HostBehaviour>(event);
  }
  if (event.behaviour == "request_response") {
    return member_event<p2p::request_response::HostBehaviour>(event);
  }
  if (event.behaviour == p2p::ping::kBehaviourName) {
    return member_event<p2p::ping::HostBehaviour>(event);
  }
  return std::nullopt;
}

}  // namespace node
