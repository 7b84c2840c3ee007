/*
 * Stamps each ping outcome with its peer and connection and queues it in on_event; poll then
 * drains the queue from the front, so events leave in arrival order. Each connection gets a
 * handler built from config_.
 */
#include "platform/p2p/ping/behaviour.hpp"

#include "platform/p2p/ping/handler.hpp"
#include "platform/p2p/ping/protocol.hpp"

namespace p2p::ping {

std::vector<std::string> PingBehaviour::protocols() const {
  return {std::string(kProtocolId)};
}

Result<std::unique_ptr<PingBehaviour::Handler>> PingBehaviour::make_handler(const ConnectionInfo&) {
  return std::make_unique<PingHandler>(config_);
}

void PingBehaviour::on_event(const ConnectionInfo& info, RoundTrip event) {
  events_.push_back(Event{info.peer, info.id, std::move(event)});
}

void PingBehaviour::poll(Actions& actions) {
  while (!events_.empty()) {
    actions.generate(std::move(events_.front()));
    events_.pop_front();
  }
}

}  // namespace p2p::ping
