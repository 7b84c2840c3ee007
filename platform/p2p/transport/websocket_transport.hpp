// Dials and listens on WebSocket-over-TCP addresses (see websocket_address.hpp). Host names are
// resolved by the operating system's resolver at dial time, and only for WebSocket addresses:
// anything else is refused with kUnsupported before any lookup, so that the TCP transport can
// take it. The upgrade asks for the path "/"; TCP no-delay is on and the listen backlog is 1024.
//
// The transport and its listeners are safe to use from any thread of the executor's context.
// Connections and listeners may outlive the transport, not the executor's context.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>

#include "platform/p2p/transport/websocket_connection.hpp"
#include "platform/p2p/transport/websocket_errors.hpp"

namespace p2p::transport {

class WebSocketListener {
 public:
  virtual ~WebSocketListener() = default;

  // The next inbound connection, upgraded; one accept() at a time. A client that fails its upgrade
  // gives kHandshake; the listener stays usable. After close(), fails with kIo.
  virtual boost::asio::awaitable<
      std::expected<std::unique_ptr<WebSocketConnection>, WebSocketError>>
  accept() = 0;

  // The listening address with the port the system picked, e.g. "/ip4/127.0.0.1/tcp/40123/ws".
  virtual std::string local_address() const = 0;

  // Stops listening; a pending accept() ends with kIo.
  virtual void close() = 0;
};

class WebSocketTransport {
 public:
  explicit WebSocketTransport(boost::asio::any_io_executor executor);

  // Fails with kUnsupported (not a WebSocket address), kResolve, kConnect (every resolved
  // address refused) or kHandshake.
  boost::asio::awaitable<std::expected<std::unique_ptr<WebSocketConnection>, WebSocketError>> dial(
      std::string address);

  // Listens on an /ip4 or /ip6 WebSocket address (port 0: the system picks one).
  // Fails with kUnsupported (including names, which are not listened on) or kListen.
  std::expected<std::unique_ptr<WebSocketListener>, WebSocketError> listen(
      const std::string& address);

 private:
  boost::asio::any_io_executor executor_;
};

}  // namespace p2p::transport
