#pragma once
// One connection's pings: an outbound stream that pings every interval, and an echo for each
// inbound ping stream. Emits each RoundTrip to the behaviour. Neither kind of stream keeps the
// connection alive (ignore_for_keep_alive): pings tell whether a peer answers, not that the
// connection is of use.

#include <chrono>

#include "platform/p2p/host/typed_behaviour.hpp"
#include "platform/p2p/ping/config.hpp"

namespace p2p::ping {

// What a handler emits for each ping: its round trip, or why it failed.
using RoundTrip = Result<std::chrono::microseconds>;

class StreamHandler final : public TypedHandler<RoundTrip, NoMessage> {
 public:
  explicit StreamHandler(Config config) : config_(config) {}
  void on_start(ConnectionContext& context) override;
  void on_inbound_stream(std::string_view protocol, std::unique_ptr<MuxedStream> stream) override;
  void on_message(NoMessage) override {}

 private:
  Awaitable<void> ping_loop();
  static Awaitable<void> echo(std::unique_ptr<MuxedStream> stream);

  Config config_;
  ConnectionContext* context_ = nullptr;
};

}  // namespace p2p::ping
