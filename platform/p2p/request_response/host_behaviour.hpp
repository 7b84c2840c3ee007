#pragma once

// Request-response plugged into the host: HostBehaviour keeps the requests in flight (the
// sans-IO Exchanges) and a StreamHandler (stream_handler.hpp) runs each connection's streams.
//
// Time-outs run from a once-a-second timer on the executor given at construction; the timer
// only wakes the host. An inbound request's time-out runs from the opening of its stream, so a
// peer that never finishes its request loses the stream after the request time-out. A request to a
// peer that is not connected fails at once with kDialFailure: dialling is the application's
// decision (the host keeps the addresses).
//
// Threading: as every behaviour, called on the host strand only, and so is send_request: from
// any other thread or coroutine the one road is the host's, Host::call (or Host::invoke):
//   RequestId id = co_await host.call([&] { return behaviour.send_request(peer, json); });
// Events reach the application as request_response::Event values; the ReplyChannel of an
// InboundRequest may be answered or dropped on any thread, and wakes the host to write the reply
// (or reset the stream).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/p2p/host/typed_behaviour.hpp"
#include "platform/p2p/request_response/exchanges.hpp"
#include "platform/p2p/request_response/stream_handler.hpp"

namespace p2p::request_response {

class HostBehaviour final : public TypedBehaviour<HandlerEvent, HandlerMessage, Event>,
                            public std::enable_shared_from_this<HostBehaviour> {
 public:
  // Make it with std::make_shared.
  HostBehaviour(boost::asio::any_io_executor executor, Config config);

  std::string_view name() const override { return "request_response"; }
  std::vector<std::string> protocols() const override { return {config_.protocol}; }
  void set_waker(std::function<void()> wake) override;
  Result<std::unique_ptr<Handler>> make_handler(const ConnectionInfo& info) override;
  void on_connection_closed(const ConnectionInfo& info) override;
  void on_event(const ConnectionInfo& info, HandlerEvent event) override;
  void poll(Actions& actions) override;

  // Sends `json` to `peer`; the answer is a Response or an OutboundFailure event with the id.
  // On the host strand only (see above).
  RequestId send_request(const PeerId& peer, std::string_view json);
  const Config& config() const { return config_; }

 private:
  struct Route {
    PeerId peer;
    ConnectionId connection;
    std::uint64_t stream = 0;
  };

  void arm_timer();
  // The events of an inbound stream.
  void on_inbound_event(const ConnectionInfo& info, const HandlerEvent& event);
  static void notify(const Route& route, HandlerMessage message, Actions& actions);

  Config config_;
  request_response::Exchanges exchanges_;
  std::function<void()> wake_;
  boost::asio::steady_timer timer_;
  std::map<Bytes, std::pair<PeerId, std::set<ConnectionId>>, BytesLess> connected_;
  std::map<RequestId, Route> outbound_;
  std::map<InboundId, Route> inbound_;
  std::map<std::pair<ConnectionId, std::uint64_t>, InboundId> inbound_by_stream_;
  std::vector<Route> pending_refusals_;  // inbound streams over the limit, reset at next poll
};

}  // namespace p2p::request_response
