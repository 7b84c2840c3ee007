#pragma once
// Ping as a host behaviour: every connection pings its peer when it opens and then every
// interval, and answers the peer's pings. Each outcome is a ping::Event (a BehaviourEvent
// named "ping"); what to do about failures is the application's choice.

#include <chrono>
#include <deque>

#include "platform/p2p/host/typed_behaviour.hpp"
#include "platform/p2p/ping/config.hpp"
#include "platform/p2p/ping/stream_handler.hpp"

namespace p2p::ping {

inline constexpr std::string_view kBehaviourName = "ping";

struct Event {
  PeerId peer;
  ConnectionId connection;
  RoundTrip round_trip;  // or why the ping failed
};

class HostBehaviour final : public TypedBehaviour<RoundTrip, NoMessage, Event> {
 public:
  explicit HostBehaviour(Config config = {}) : config_(config) {}

  std::string_view name() const override { return kBehaviourName; }
  std::vector<std::string> protocols() const override;
  void set_waker(std::function<void()>) override {}
  Result<std::unique_ptr<Handler>> make_handler(const ConnectionInfo& info) override;
  void on_connection_closed(const ConnectionInfo&) override {}
  void on_event(const ConnectionInfo& info, RoundTrip event) override;
  void poll(Actions& actions) override;
  const Config& config() const { return config_; }

 private:
  Config config_;
  std::deque<Event> events_;
};

}  // namespace p2p::ping
