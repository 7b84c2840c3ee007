#pragma once
// One upgraded connection as the host holds it: its muxer, one handler per behaviour, the tasks
// that run for it, its inbound negotiations and the gates that pace its streams.
//
// Thread safety: touched on the host strand, but for what InboundNegotiations and
// `closed_condition` guard with their own mutexes. Lifetime: the connection pool owns it; its
// handlers' contexts and timers hold it weakly.

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/p2p/host/behaviour.hpp"
#include "platform/p2p/host/event_gate.hpp"
#include "platform/p2p/host/inbound_negotiation.hpp"
#include "platform/p2p/host/inbound_place.hpp"
#include "platform/p2p/host/stream_count.hpp"
#include "platform/p2p/host/task_set.hpp"
#include "platform/runtime/async_condition.hpp"

namespace p2p {

struct Connection {
  Connection(ConnectionInfo connection_info, std::size_t event_buffer)
      : info(std::move(connection_info)), events(std::make_shared<EventGate>(event_buffer)) {}
  ConnectionInfo info;
  std::unique_ptr<Muxer> muxer;
  struct Slot {
    Behaviour* behaviour;
    std::unique_ptr<ConnectionContext> context;
    std::unique_ptr<ConnectionHandler> handler;
  };
  std::vector<Slot> slots;
  TaskSet tasks;
  InboundNegotiations negotiations;
  // Protocols the remote accepted on an outbound stream of this connection: later streams of
  // them are selected lazily (see lazy_selection.hpp).
  std::set<std::string, std::less<>> accepted_protocols;
  // Events its handlers emitted that their behaviours have not taken yet; it paces the
  // streams its handlers read.
  std::shared_ptr<EventGate> events;
  std::shared_ptr<StreamCount> streams = std::make_shared<StreamCount>();
  // An inbound connection's place in the host's counts, given back when it has closed.
  std::unique_ptr<InboundPlace> inbound_place;
  bool closing = false;
  // Set, under its mutex, once the close has finished: a second closer waits for it.
  runtime::AsyncCondition closed_condition;
  bool closed = false;
};

}  // namespace p2p
