#pragma once
// Small actions the branches of the event loop share: the log and console lines, requests to
// the current relay, disconnecting it, and the note about an operation this build lacks.

#include <string_view>

#include "src/node/loop/loop_state.hpp"
#include "src/records/messages.hpp"

namespace node {

// One line on standard output (the few diagnostics that go only there).
void console_line(std::string_view text);

// Sends `request` over "/vx/17.0" to `peer`; the reply comes back as an event. Nothing waits
// for the peer.
Awaitable<void> send_request(LoopState& state, const records::PeerId& peer,
                             const records::NodeRequest& request);

// Closes every connection to the current relay's peer; nothing when it has no peer id yet.
Awaitable<void> disconnect_current_relay(LoopState& state);

// Adds `peer` as an explicit gossip peer (messages always exchanged with it).
Awaitable<void> add_explicit_gossip_peer(LoopState& state, const records::PeerId& peer);

}  // namespace node
