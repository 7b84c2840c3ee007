// Dials and listens on WebSocket-over-TCP addresses (see websocket_address.hpp). Host names are
// resolved by the operating system's resolver at dial time, and only for WebSocket addresses:
// anything else is refused with kUnsupported before any lookup, so that the TCP transport can
// take it. The upgrade asks for the path "/"; TCP no-delay is on and the listen backlog is 1024.
// The opening and closing handshakes are bounded by Beast's suggested timeouts (30 s); an open
// connection is never timed out here.
//
// Thread safety: the transport may be used from any number of coroutines at once. Connections
// and listeners may outlive the transport, not the executor's context.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "platform/p2p/core/transport.hpp"

namespace p2p::transport {

class WebSocketTransport final : public Transport {
 public:
  explicit WebSocketTransport(boost::asio::any_io_executor executor);

  bool can_dial(const Multiaddr& address) const override;

  // Fails with kUnsupported (not a WebSocket address), kIo (websocket_errors::kResolve: the
  // name did not resolve; kConnect: every resolved address refused) or kProtocol (kUpgrade).
  Awaitable<Result<std::unique_ptr<RawConnection>>> dial(const Multiaddr& address) override;

  // Listens on an /ip4 or /ip6 WebSocket address (port 0: the system picks one). The listener
  // reports the bound address. Inbound connections are upgraded in the background, each on its
  // own, and accept() answers the next one that completed; a client that fails its upgrade is
  // dropped. accept() answers kIo (websocket_errors::kAccept) once if the socket fails, and
  // kClosed (kListenerClosed) after close(); an accept() waiting at close() ends once the
  // upgrades under way have. One accept() at a time.
  // Fails with kUnsupported (names are not listened on) or kIo (websocket_errors::kListen).
  Awaitable<Result<std::unique_ptr<Listener>>> listen(const Multiaddr& address) override;

 private:
  boost::asio::any_io_executor executor_;
};

}  // namespace p2p::transport
