#pragma once
// The branches of the event loop, one per kind of input; each handles its input to its end and
// answers whether the loop takes its next input or ends. The loop awaits each branch before it
// takes its next input, so no two branches overlap: SyncState and stop_reason need no lock.

#include "platform/p2p/host/host_event.hpp"
#include "platform/p2p/request_response/exchanges.hpp"
#include "src/node/loop_state.hpp"

namespace node {

// Connections (connections.cpp).
Awaitable<Flow> on_connection_established(LoopState& state,
                                          const p2p::ConnectionEstablished& event);
Awaitable<Flow> on_connection_closed(LoopState& state, const p2p::ConnectionClosed& event);
Awaitable<Flow> on_dial_failed(LoopState& state, const p2p::OutgoingConnectionError& event);
// Gossip (gossip_branch.cpp): the first subscription of a run sends the handshake; a message
// goes to the gossip handler.
Awaitable<Flow> on_subscribed(LoopState& state);
Awaitable<Flow> on_gossip_message(LoopState& state, GossipInput message);

// Request-response (requests.cpp, response.cpp).
Awaitable<Flow> on_inbound_request(LoopState& state,
                                   const p2p::request_response::InboundRequest& request);
Awaitable<Flow> on_response(LoopState& state, const p2p::request_response::Response& response);
Awaitable<Flow> on_outbound_failure(LoopState& state,
                                    const p2p::request_response::OutboundFailure& failure);

// Node commands (commands.cpp).
Awaitable<Flow> on_command(LoopState& state, NodeCommand command);

}  // namespace node
