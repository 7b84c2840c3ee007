#pragma once
// The host's connection settings. The defaults are the values the node runs with.

#include <chrono>
#include <cstddef>
#include <limits>

namespace p2p {

struct HostConfig {
  // A connection on which no stream has been open for this long is closed (by default: in
  // practice never). Every stream the host accepts or opens counts while it lives, whoever it
  // went to, unless its holder calls ignore_for_keep_alive() on it.
  std::chrono::milliseconds idle_connection_timeout{std::chrono::seconds(30'000'000)};
  // Inbound connections (being set up or open) past which, in all or from one remote IP, a new
  // one is refused as it is accepted (IncomingConnectionError, kRefused). Connections the host
  // dials are not counted and always fit. By default: no limit.
  std::size_t max_inbound_connections = std::numeric_limits<std::size_t>::max();
  std::size_t max_inbound_connections_per_ip = std::numeric_limits<std::size_t>::max();
  // Messages a behaviour may have waiting for one connection's handler. The host hands each
  // NotifyHandler message to the handler in the poll that produced it, so none ever waits in
  // the host; the bound is the handler's to keep for what it queues in turn.
  std::size_t connection_command_buffer = 8192;
  // Events one connection's handlers may have emitted that their behaviours have not taken
  // yet. At the bound, reads on the streams the handlers were given wait until the behaviours
  // catch up, so the peer is held by the streams' flow control (what one read turns into still
  // queues).
  std::size_t connection_event_buffer = 500;
  // Events of one kind, urgent or not, the application has not taken from Host::next_event
  // yet. Past this, BehaviourEvents (what peers' messages become) of that kind are dropped and
  // counted (a flood of the others never drops an urgent one), and an EventsDropped reports them
  // before the next event that is queued; the host's own connection and listener events are
  // always queued, since the application's view of its peers rests on them.
  std::size_t event_queue_limit = 16384;
  // Events the application has not taken at which reads on the streams handed to handlers wait
  // until it takes some: a slow application holds its peers by the streams' flow control, so
  // what they send waits with them, not here. Below event_queue_limit, which then catches only
  // what reads already under way turn into.
  std::size_t event_queue_pause = 1024;
  // Outgoing dials in progress at once; more wait for a free slot.
  std::size_t dial_concurrency = 8;
  // Inbound streams of one connection that may be negotiating their protocol at once; a
  // stream beyond that is reset.
  std::size_t max_negotiating_inbound_streams = 128;
  // Time a connection may take to be set up: a dial its TCP connect, security and muxer
  // negotiation together, an inbound connection its security and muxer negotiation; and a
  // stream, inbound or outbound, its protocol negotiation.
  std::chrono::seconds negotiation_timeout{10};
};

}  // namespace p2p
