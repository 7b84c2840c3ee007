// One open WebSocket connection used as a byte stream: whatever is written goes out as one
// binary message, and the payload of every message received, binary or text, is read back as
// bytes in order, without regard to message boundaries.
//
// One read and one write may be outstanding at once, and close() may come during either; each
// operation runs on the connection's own strand, so callers may sit on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/p2p/core/connection.hpp"

namespace p2p::transport {

struct WebSocketStream;

class WebSocketConnection final : public RawConnection {
 public:
  // Takes an upgraded stream.
  WebSocketConnection(std::unique_ptr<WebSocketStream> stream, Multiaddr local_address,
                      Multiaddr remote_address);
  ~WebSocketConnection() override;
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  // 0 once the peer has closed the connection; fails with kIo (websocket_errors::kIo), or
  // kClosed after close().
  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override;
  // All of `bytes` as one binary message; fails with kIo, or kClosed after close().
  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override;
  // Sends the closing handshake and closes the socket; closing twice is no failure.
  Awaitable<Result<void>> close() override;

  const Multiaddr& local_address() const override { return local_address_; }
  const Multiaddr& remote_address() const override { return remote_address_; }

 private:
  Awaitable<Result<std::size_t>> read_on_strand(std::span<std::uint8_t> buffer);
  Awaitable<Result<void>> write_on_strand(std::span<const std::uint8_t> bytes);
  Awaitable<Result<void>> close_on_strand();

  std::unique_ptr<WebSocketStream> stream_;
  Multiaddr local_address_;
  Multiaddr remote_address_;
  bool closed_ = false;  // touched on the strand only
};

}  // namespace p2p::transport
