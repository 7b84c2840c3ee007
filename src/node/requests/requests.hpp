#pragma once
// The event loop's branch for a request a peer sends the node; it answers whether the loop goes
// on.

#include "platform/p2p/request_response/exchanges.hpp"
#include "src/node/loop/loop_state.hpp"

namespace node {

Awaitable<Flow> on_inbound_request(LoopState& state,
                                   const p2p::request_response::InboundRequest& request);

}  // namespace node
