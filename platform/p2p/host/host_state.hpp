#pragma once
// What a Host is made of behind its face: the parts it was built from, its strand, the queue of
// HostEvents, the routes of inbound protocols, and its three working parts (the connection pool,
// the dialer and the listener), which reach one another through it. It polls the behaviours and
// carries out their actions.
//
// Thread safety: touched only on the strand, but for `routes_mutex` and what it guards, the
// events' queue (next_event takes from it on any thread) and what the parts say of their own.
// Lifetime: shared by the Host and the coroutines that run for it (each holds it while it runs);
// what it owns holds it weakly, so that it goes with the Host's last user.

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/p2p/host/connection_pool.hpp"
#include "platform/p2p/host/dialer.hpp"
#include "platform/p2p/host/event_gate.hpp"
#include "platform/p2p/host/host.hpp"
#include "platform/p2p/host/host_event_queue.hpp"
#include "platform/p2p/host/listener.hpp"
#include "platform/p2p/transport/upgrader.hpp"
#include "platform/runtime/channel.hpp"

namespace p2p {

class HostState : public std::enable_shared_from_this<HostState> {
 public:
  HostState(boost::asio::any_io_executor executor, HostParts host_parts);

  boost::asio::any_io_executor strand;
  HostParts parts;
  PeerId local;
  UpgradeStack stack;
  std::map<std::string, Behaviour*> behaviour_routes;
  HostEventQueue events;
  // Events queued that the application has not taken (next_event takes them on any thread), of
  // both kinds; it paces the streams every handler reads.
  std::shared_ptr<EventGate> events_waiting =
      std::make_shared<EventGate>(parts.config.event_queue_pause);
  std::uint64_t events_dropped = 0;  // not reported yet
  bool stopped = false;

  // Guards the application's routes, which accept_streams changes on any thread.
  mutable std::mutex routes_mutex;
  std::map<std::string, runtime::Sender<InboundStream>> app_routes;
  // Made again only when app_routes changes, so that a negotiation takes a reference to it.
  std::shared_ptr<const std::vector<std::string>> inbound_protocol_list;

  // Destroyed in the order dials, connections, listeners.
  HostListener listener{*this};
  ConnectionPool pool{*this};
  Dialer dialer{*this};

  // Queues `event` for next_event, urgent or not (host_event_queue.hpp); a BehaviourEvent
  // beyond HostConfig::event_queue_limit waiting of its kind is dropped and counted, to be
  // reported as EventsDropped before the next event queued.
  void emit(HostEvent event, bool urgent = false);
  // The protocols an inbound stream may choose: the behaviours', then the application's.
  std::shared_ptr<const std::vector<std::string>> inbound_protocols() const;
  // Remakes the list inbound negotiations take. REQUIRES: routes_mutex held.
  void list_inbound_protocols();
  // The application's receiver for `protocol`, if it registered one.
  std::optional<runtime::Sender<InboundStream>> app_route(const std::string& protocol) const;
  // Runs `task` on the strand, detached.
  void run(Awaitable<void> task);
  // Takes the behaviours' actions, in their order, until none has any (at most 64 rounds).
  void poll_behaviours();
  // The first transport that dials `address`, or none.
  Transport* transport_for(const Multiaddr& address);
  // Ends the dials, then the listeners, then every connection; later dials fail with kClosed.
  // Runs on the strand.
  static Awaitable<void> stop(std::shared_ptr<HostState> state);

 private:
  void queue_event(HostEvent event, bool urgent);
  void apply(Behaviour& behaviour, BehaviourAction action);
};

}  // namespace p2p
