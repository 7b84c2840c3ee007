#pragma once
// What the host reports to the application, one value at a time (Host::next_event).

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/p2p/host/behaviour.hpp"

namespace p2p {

struct ConnectionEstablished {
  PeerId peer;  // as the security handshake proved it
  ConnectionId connection;
  Multiaddr remote_address;
  Role role;
  // The address given to dial() or connect() for the dial that made this connection, as given
  // (before any name was resolved); none for a connection the remote opened. It tells which of
  // this host's dials a connection answers, whether or not the address names a peer.
  std::optional<Multiaddr> dialled;
};

// One per connection that was established (a connection a behaviour refused never was).
struct ConnectionClosed {
  PeerId peer;
  ConnectionId connection;
  std::optional<Error> cause;  // none: closed on purpose (disconnect, shutdown)
};

// A dial that did not end in a connection. `peer` is the peer the address named, if it did.
struct OutgoingConnectionError {
  std::optional<PeerId> peer;
  Multiaddr address;
  Error error;
};

// An inbound connection whose upgrade failed.
struct IncomingConnectionError {
  Multiaddr remote_address;
  Error error;
};

struct NewListenAddress {
  Multiaddr address;
};

// A listener failed to accept a connection for a reason other than being closed (out of file
// descriptors, say); it pauses a little longer after each failure in a row, then tries again.
struct ListenerError {
  std::vector<Multiaddr> addresses;  // the listener's
  Error error;
};

// BehaviourEvents dropped because the application had not taken the events before them
// (HostConfig::event_queue_limit); reported before the next event that is queued.
struct EventsDropped {
  std::uint64_t count;
};

// An event a behaviour generated (GenerateEventAction); `behaviour` is its name().
struct BehaviourEvent {
  std::string behaviour;
  std::any event;
};

using HostEvent = std::variant<ConnectionEstablished, ConnectionClosed, OutgoingConnectionError,
                               IncomingConnectionError, NewListenAddress, ListenerError,
                               EventsDropped, BehaviourEvent>;

}  // namespace p2p
