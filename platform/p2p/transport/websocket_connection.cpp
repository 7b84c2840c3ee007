#include "platform/p2p/transport/websocket_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/p2p/transport/errors.hpp"
#include "platform/p2p/transport/websocket_errors.hpp"
#include "platform/p2p/transport/websocket_stream.hpp"

namespace p2p::transport {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
constexpr std::size_t kWriteBufferBytes = 64 * 1024;
// Boost 1.81 forwards a cancellation of the awaiting coroutine to the spawned operation through
// a handler posted to the socket's strand, which may run after the operation has completed and
// freed its signal. The operations are therefore spawned deaf to cancellation; closing the
// connection is what ends one that waits.
auto uncancellable() {
  return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
}

}  // namespace

WebSocketConnection::WebSocketConnection(std::unique_ptr<WebSocketStream> stream,
                                         Multiaddr local_address, Multiaddr remote_address)
    : stream_(std::move(stream)),
      local_address_(std::move(local_address)),
      remote_address_(std::move(remote_address)) {
  stream_->ws.binary(true);
  // Beast masks and frames what a client sends in pieces of this size; its 4 KiB default costs
  // several system calls for every 16 KiB muxer frame.
  stream_->ws.write_buffer_bytes(kWriteBufferBytes);
}

WebSocketConnection::~WebSocketConnection() = default;

// Each operation is spawned onto the socket's strand so that Beast's intermediate handlers,
// which run on the completion handler's executor, never race with another operation.
Awaitable<Result<std::size_t>> WebSocketConnection::read_some(std::span<std::uint8_t> buffer) {
  co_return co_await asio::co_spawn(stream_->ws.get_executor(), read_on_strand(buffer),
                                    uncancellable());
}

Awaitable<Result<void>> WebSocketConnection::write_all(std::span<const std::uint8_t> bytes) {
  co_return co_await asio::co_spawn(stream_->ws.get_executor(), write_on_strand(bytes),
                                    uncancellable());
}

Awaitable<Result<void>> WebSocketConnection::close() {
  co_return co_await asio::co_spawn(stream_->ws.get_executor(), close_on_strand(), uncancellable());
}

Awaitable<Result<std::size_t>> WebSocketConnection::read_on_strand(std::span<std::uint8_t> buffer) {
  if (closed_) {
    co_return fail(ErrorKind::kClosed, kConnectionClosed);
  }
  const auto [error, count] =
      co_await stream_->ws.async_read_some(asio::buffer(buffer.data(), buffer.size()), kNoThrow);
  if (error == websocket::error::closed) {
    co_return 0;
  }
  if (error) {
    co_return fail(closed_ ? ErrorKind::kClosed : ErrorKind::kIo, websocket_errors::kIo,
                   error.message());
  }
  co_return count;
}

Awaitable<Result<void>> WebSocketConnection::write_on_strand(std::span<const std::uint8_t> bytes) {
  if (closed_) {
    co_return fail(ErrorKind::kClosed, kConnectionClosed);
  }
  const auto [error, count] =
      co_await stream_->ws.async_write(asio::buffer(bytes.data(), bytes.size()), kNoThrow);
  if (error) {
    co_return fail(closed_ ? ErrorKind::kClosed : ErrorKind::kIo, websocket_errors::kIo,
                   error.message());
  }
  co_return Result<void>{};
}

Awaitable<Result<void>> WebSocketConnection::close_on_strand() {
  if (closed_) {
    co_return Result<void>{};
  }
  closed_ = true;
  if (stream_->ws.is_open()) {
    // Beast holds the close frame back until a write in progress has gone out.
    co_await stream_->ws.async_close(websocket::close_code::normal, kNoThrow);
  }
  boost::system::error_code ignored;
  stream_->ws.next_layer().close(ignored);
  co_return Result<void>{};
}

}  // namespace p2p::transport
