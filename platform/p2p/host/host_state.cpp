/*
 * Builds the upgrade stack and the protocol routes from the host's parts, then carries work
 * between the behaviours and the rest of the host. poll_behaviours collects actions, and apply
 * passes each to the dialer, the pool or emit, which queues it for the application. Inbound
 * negotiations share a protocol list that is replaced whole under routes_mutex.
 */
#include "platform/p2p/host/host_state.hpp"

#include <boost/asio/co_spawn.hpp>
#include <utility>

#include "platform/runtime/strand.hpp"
#include "platform/runtime/unhandled_failure.hpp"

namespace p2p {

HostState::HostState(boost::asio::any_io_executor executor, HostParts host_parts)
    : strand(runtime::make_strand(std::move(executor))),
      parts(std::move(host_parts)),
      local(PeerId::from_public_key(parts.identity.public_key())) {
  // The stack borrows from parts, so the parts must outlive its use.
  stack.identity = &parts.identity;
  for (auto& security : parts.securities) {
    stack.securities.push_back(security.get());
  }
  stack.muxer = parts.muxer.get();
  for (auto& behaviour : parts.behaviours) {
    for (auto& protocol : behaviour->protocols()) {
      // emplace keeps the first entry: a protocol two behaviours name goes to the earlier one.
      behaviour_routes.emplace(protocol, behaviour.get());
    }
  }
  std::lock_guard lock(routes_mutex);
  list_inbound_protocols();
}

void HostState::emit(HostEvent event, bool urgent) {
  if (std::holds_alternative<BehaviourEvent>(event) &&
      events.waiting(urgent) >= parts.config.event_queue_limit) {
    ++events_dropped;
    return;
  }
  // The report bypasses the limit, and the exchange restarts the count at zero.
  if (events_dropped > 0) {
    queue_event(EventsDropped{std::exchange(events_dropped, 0)}, false);
  }
  queue_event(std::move(event), urgent);
}

void HostState::queue_event(HostEvent event, bool urgent) {
  // Counted before it is pushed, since another thread may take the event as soon as it is in the
  // queue.
  events_waiting->event_queued();
  events.push(std::move(event), urgent);
}

std::shared_ptr<const std::vector<std::string>> HostState::inbound_protocols() const {
  std::lock_guard lock(routes_mutex);
  return inbound_protocol_list;
}

void HostState::list_inbound_protocols() {
  auto all = std::make_shared<std::vector<std::string>>();
  for (const auto& [protocol, behaviour] : behaviour_routes) {
    all->push_back(protocol);
  }
  for (const auto& [protocol, sender] : app_routes) {
    // A protocol in both maps is listed once; hand_over looks among the behaviours first.
    if (!behaviour_routes.contains(protocol)) {
      all->push_back(protocol);
    }
  }
  inbound_protocol_list = std::move(all);
}

std::optional<runtime::Sender<InboundStream>> HostState::app_route(
    const std::string& protocol) const {
  std::lock_guard lock(routes_mutex);
  if (auto app = app_routes.find(protocol); app != app_routes.end()) {
    return app->second;
  }
  return std::nullopt;
}

void HostState::run(Awaitable<void> task) {
  boost::asio::co_spawn(strand, std::move(task), runtime::report_failures());
}

void HostState::poll_behaviours() {
  // Carrying out an action may give behaviours new ones, hence the rounds; the bound keeps
  // behaviours that always answer with more from holding the strand.
  for (int round = 0; round < 64; ++round) {
    bool any = false;
    for (auto& behaviour : parts.behaviours) {
      for (auto& action : behaviour->poll_actions()) {
        any = true;
        apply(*behaviour, std::move(action));
      }
    }
    if (!any) {
      return;
    }
  }
}

void HostState::apply(Behaviour& behaviour, BehaviourAction action) {
  if (auto* dial = std::get_if<DialAction>(&action)) {
    dialer.start(dial->address, std::nullopt);
  } else if (auto* notify = std::get_if<NotifyHandlerAction>(&action)) {
    pool.notify(behaviour, *notify);
  } else if (auto* close = std::get_if<CloseConnectionAction>(&action)) {
    pool.close_matching(close->peer, close->connection);
  } else if (auto* event = std::get_if<GenerateEventAction>(&action)) {
    emit(BehaviourEvent{std::string(behaviour.name()), std::move(event->event)}, event->urgent);
  }
}

Transport* HostState::transport_for(const Multiaddr& address) {
  for (auto& transport : parts.transports) {
    if (transport->can_dial(address.without_peer_id())) {
      return transport.get();
    }
  }
  return nullptr;
}

Awaitable<void> HostState::stop(std::shared_ptr<HostState> state) {
  if (state->stopped) {
    co_return;
  }
  // Set before the first suspension, so a second call returns at once, even while the first is
  // still stopping.
  state->stopped = true;
  co_await state->dialer.stop();
  co_await state->listener.stop();
  co_await state->pool.stop();
}

}  // namespace p2p
