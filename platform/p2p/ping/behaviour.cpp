#include "platform/p2p/ping/behaviour.hpp"

#include "platform/p2p/ping/handler.hpp"
#include "platform/p2p/ping/protocol.hpp"

namespace p2p::ping {

std::vector<std::string> PingBehaviour::protocols() const {
  return {std::string(kProtocolId)};
}

Result<std::unique_ptr<ConnectionHandler>> PingBehaviour::new_handler(const ConnectionInfo&) {
  return std::make_unique<PingHandler>(config_);
}

void PingBehaviour::on_handler_event(const ConnectionInfo& info, std::any event) {
  if (auto* round_trip = std::any_cast<Result<std::chrono::microseconds>>(&event)) {
    events_.push_back(Event{info.peer, info.id, std::move(*round_trip)});
  }
}

std::vector<BehaviourAction> PingBehaviour::poll_actions() {
  std::vector<BehaviourAction> actions;
  while (!events_.empty()) {
    actions.emplace_back(GenerateEventAction{std::move(events_.front())});
    events_.pop_front();
  }
  return actions;
}

}  // namespace p2p::ping
