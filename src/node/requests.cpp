// The loop's branch for an inbound request (R): the node acts on SyncMessage and answers no
// request; the reply channel is dropped unanswered with the event.

#include "src/chain/validator_registration.hpp"
#include "src/node/branches.hpp"
#include "src/node/loop_actions.hpp"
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
  // be chosen, and each node of a network would keep choosing itself.
  auto registration = [&state, announced] {
    return chain::register_validator(state.in.db, *state.in.sink, *announced);
  };
  auto registered = co_await state.in.offload.run(registration);
  if (!registered) {
    state.replace_stop_reason(registered.error());
    co_return Flow::kEnd;
  }
  co_return Flow::kNext;
}

}  // namespace node
