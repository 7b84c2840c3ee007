#include "src/events/loop_actions.hpp"

#include <iostream>

#include "src/events/errors.hpp"
#include "src/log/write_log.hpp"
#include "src/records/message_json.hpp"

namespace events {

void console_line(std::string_view text) {
  std::cout << text << std::endl;
}

Awaitable<void> send_request(LoopState& state, const records::PeerId& peer,
                             const records::NodeRequest& request) {
  auto behaviour = state.in.behaviour.request_response;
  co_await state.in.host.invoke([behaviour, peer, json = records::encode_node_request(request)] {
    behaviour->send_request(peer, json);
  });
}

Awaitable<void> disconnect_current_relay(LoopState& state) {
  if (state.current_relay.peerid) {
    co_await state.in.host.disconnect(*state.current_relay.peerid);
  }
}

Awaitable<void> add_explicit_gossip_peer(LoopState& state, const records::PeerId& peer) {
  auto gossip = state.in.behaviour.gossipsub;
  co_await state.in.host.invoke([gossip, peer] { gossip->add_explicit_peer(peer); });
}

void note_missing_operation(LoopState& state, std::string_view name) {
  if (state.missing_operations.emplace(name).second) {
    logging::write_log(std::string(texts::kOperationMissing) + std::string(name));
  }
}

}  // namespace events
