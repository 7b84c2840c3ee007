#pragma once
// The host's connection settings. The defaults are the values the node runs with.

#include <chrono>
#include <cstddef>

namespace p2p {

struct HostConfig {
  // A connection on which no stream was opened or accepted for this long is closed (in
  // practice: never).
  std::chrono::seconds idle_connection_timeout{30'000'000};
  // Messages a behaviour may queue for one connection's handler, and events a handler may
  // queue for its behaviour. Not enforced yet: the host hands both over at once on its strand,
  // so nothing queues per connection today.
  std::size_t connection_command_buffer = 8192;
  std::size_t connection_event_buffer = 500;
  // Outgoing dials in progress at once; more wait for a free slot.
  std::size_t dial_concurrency = 8;
  // Inbound streams of one connection that may be negotiating their protocol at once; a
  // stream beyond that is reset.
  std::size_t max_negotiating_inbound_streams = 128;
  // Time an inbound connection may take to finish its security and muxer negotiation, and a
  // stream its protocol negotiation.
  std::chrono::seconds negotiation_timeout{10};
};

}  // namespace p2p
