// One open WebSocket connection used as a byte stream: whatever is written goes out as one
// binary message, and the payload of every message received, binary or text, is read back as
// bytes in order, without regard to message boundaries.
//
// One read and one write may run at the same time, from any threads: every operation runs on
// the connection's own strand. close() may overlap a read but not a write.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "platform/p2p/transport/websocket_errors.hpp"

namespace p2p::transport {

struct WebSocketStream;

class WebSocketConnection {
 public:
  // Takes an upgraded stream; `remote_address` is the peer's address in multiaddr text.
  WebSocketConnection(std::unique_ptr<WebSocketStream> stream, std::string remote_address);
  ~WebSocketConnection();
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  // Some bytes into `buffer`, at least one; 0 once the peer has closed the connection.
  // REQUIRES: !buffer.empty(). Fails with kIo.
  boost::asio::awaitable<std::expected<std::size_t, WebSocketError>> read_some(
      std::span<std::uint8_t> buffer);

  // All of `bytes`, as one binary message. Fails with kIo.
  boost::asio::awaitable<std::expected<void, WebSocketError>> write_all(
      std::span<const std::uint8_t> bytes);

  // Sends the closing handshake and closes the socket; never fails (the connection is gone
  // either way).
  boost::asio::awaitable<void> close();

  const std::string& remote_address() const { return remote_address_; }

 private:
  boost::asio::awaitable<std::expected<std::size_t, WebSocketError>> read_on_strand(
      std::span<std::uint8_t> buffer);
  boost::asio::awaitable<std::expected<void, WebSocketError>> write_on_strand(
      std::span<const std::uint8_t> bytes);
  boost::asio::awaitable<void> close_on_strand();

  std::unique_ptr<WebSocketStream> stream_;
  std::string remote_address_;
};

}  // namespace p2p::transport
