#pragma once
// The event loop's connection branches: a connection established, a connection closed, a dial
// that failed. Each handles its event to its end and answers whether the loop goes on.

#include "platform/p2p/host/host_event.hpp"
#include "src/node/loop/loop_state.hpp"

namespace node {

Awaitable<Flow> on_connection_established(LoopState& state,
                                          const p2p::ConnectionEstablished& event);
Awaitable<Flow> on_connection_closed(LoopState& state, const p2p::ConnectionClosed& event);
Awaitable<Flow> on_dial_failed(LoopState& state, const p2p::OutgoingConnectionError& event);

}  // namespace node
