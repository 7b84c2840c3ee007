// The loop's branch for an inbound request (R): the node acts on SyncMessage and answers no
// request; the reply channel is dropped unanswered with the event.

#include "src/node/requests/requests.hpp"

#include "src/base/write_log.hpp"
#include "src/chain/validator_registration.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/relays/relays.hpp"
#include "src/records/message_json.hpp"

namespace node {

Awaitable<Flow> on_inbound_request(LoopState& state,
                                   const p2p::request_response::InboundRequest& request) {
  auto decoded = records::decode_node_request(request.request);
  if (!decoded) {
    co_return Flow::kNext;
  }
  auto* announced = std::get_if<records::VSync>(&decoded->value);
  if (announced == nullptr) {
    co_return Flow::kNext;
  }
  // Leader choice counts only registered validators: left out, the one that joined would never
  // be chosen, and each node of a network would keep choosing itself. Only a relay passes on
  // what other validators announced: any peer could otherwise fill "validators" with made-up
  // peers, each a leader whose turn the network waits out. The relays are the current one and
  // those of "relay" and "relays".
  std::optional<records::PeerId> requester;
  if (auto peer = p2p::PeerId::from_bytes(request.peer); peer) {
    requester = *peer;
  }
  const bool from_current_relay = requester && state.current_relay.peerid == *requester;
  auto registration = [&state, announced, &requester,
                       from_current_relay]() -> std::expected<void, std::string> {
    if (!from_current_relay && !relay::is_known_relay(state.in.db, requester)) {
      base::write_log("SyncMessage request for " + announced->peerid.to_text() + " from " +
                      (requester ? requester->to_text() : std::string("an unknown peer")) +
                      " dropped: not sent by a known relay");
      return {};
    }
    return chain::register_validator(state.in.db, *state.in.sink, *announced);
  };
  auto registered = co_await state.in.offload.run(registration);
  if (!registered) {
    state.replace_stop_reason(StopReason::Cause::kFinal, registered.error());
    co_return Flow::kEnd;
  }
  co_return Flow::kNext;
}

}  // namespace node
