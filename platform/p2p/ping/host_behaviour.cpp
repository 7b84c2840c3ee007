/*
 * Gives each connection its own StreamHandler and gathers what the handlers emit: on_event adds
 * peer and connection to an outcome and queues it, and poll empties the queue, oldest first.
 */
#include "platform/p2p/ping/host_behaviour.hpp"

#include "platform/p2p/ping/protocol.hpp"

namespace p2p::ping {

std::vector<std::string> HostBehaviour::protocols() const {
  return {std::string(kProtocolId)};
}

Result<std::unique_ptr<HostBehaviour::Handler>> HostBehaviour::make_handler(const ConnectionInfo&) {
  return std::make_unique<StreamHandler>(config_);
}

void HostBehaviour::on_event(const ConnectionInfo& info, RoundTrip event) {
  events_.push_back(Event{info.peer, info.id, std::move(event)});
}

void HostBehaviour::poll(Actions& actions) {
  while (!events_.empty()) {
    actions.generate(std::move(events_.front()));
    events_.pop_front();
  }
}

}  // namespace p2p::ping
