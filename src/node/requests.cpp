// The loop's branch for an inbound request (R): the node acts on SyncMessage and answers no
// request; the reply channel is dropped unanswered with the event.

#include "src/node/branches.hpp"
#include "src/node/loop_actions.hpp"
#include "src/records/message_json.hpp"

namespace events {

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
  if (!state.in.operations.register_validator) {
    note_missing_operation(state, "register_validator");
    co_return Flow::kNext;
  }
  auto registered = co_await state.in.operations.register_validator(state, *announced);
  if (!registered) {
    state.replace_stop_reason(registered.error());
    co_return Flow::kEnd;
  }
  co_return Flow::kNext;
}

}  // namespace events
