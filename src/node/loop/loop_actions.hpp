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

// For a node that has recorded its own departure (it missed its own turn, so the other validators
// recorded it too, and no road registers a departed peer id again): ends the run so that the next
// cycle starts over from the relay's chain under a new peer id, which registers anew; the
// mempool's transactions go to the next cycle's mempool.
Awaitable<Flow> start_over_departed(LoopState& state);

// Adds `peer` as an explicit gossip peer (messages always exchanged with it).
Awaitable<void> add_explicit_gossip_peer(LoopState& state, const records::PeerId& peer);

}  // namespace node
