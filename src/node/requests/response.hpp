#pragma once
// The event loop's branches for a reply to one of the node's requests and for a request that
// failed. Each answers whether the loop goes on.

#include "platform/p2p/request_response/exchanges.hpp"
#include "src/node/loop/loop_state.hpp"

namespace node {

Awaitable<Flow> on_response(LoopState& state, const p2p::request_response::Response& response);
Awaitable<Flow> on_outbound_failure(LoopState& state,
                                    const p2p::request_response::OutboundFailure& failure);

}  // namespace node
