#include "platform/p2p/transport/websocket_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/p2p/transport/websocket_stream.hpp"

namespace p2p::transport {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

WebSocketError io_error(const boost::system::error_code& error) {
  return WebSocketError{WebSocketErrorKind::kIo,
                        std::string(websocket_errors::kIo) + error.message()};
}

}  // namespace

WebSocketConnection::WebSocketConnection(std::unique_ptr<WebSocketStream> stream,
                                         std::string remote_address)
    : stream_(std::move(stream)), remote_address_(std::move(remote_address)) {
  stream_->ws.binary(true);
}

WebSocketConnection::~WebSocketConnection() = default;

// Each operation is spawned onto the socket's strand so that Beast's intermediate handlers,
// which run on the completion handler's executor, never race with another operation.
asio::awaitable<std::expected<std::size_t, WebSocketError>> WebSocketConnection::read_some(
    std::span<std::uint8_t> buffer) {
  co_return co_await asio::co_spawn(stream_->ws.get_executor(), read_on_strand(buffer),
                                    asio::use_awaitable);
}

asio::awaitable<std::expected<void, WebSocketError>> WebSocketConnection::write_all(
    std::span<const std::uint8_t> bytes) {
  co_return co_await asio::co_spawn(stream_->ws.get_executor(), write_on_strand(bytes),
                                    asio::use_awaitable);
}

asio::awaitable<void> WebSocketConnection::close() {
  co_await asio::co_spawn(stream_->ws.get_executor(), close_on_strand(), asio::use_awaitable);
}

asio::awaitable<std::expected<std::size_t, WebSocketError>> WebSocketConnection::read_on_strand(
    std::span<std::uint8_t> buffer) {
  const auto [error, count] =
      co_await stream_->ws.async_read_some(asio::buffer(buffer.data(), buffer.size()), kNoThrow);
  if (error == websocket::error::closed) {
    co_return 0;
  }
  if (error) {
    co_return std::unexpected(io_error(error));
  }
  co_return count;
}

asio::awaitable<std::expected<void, WebSocketError>> WebSocketConnection::write_on_strand(
    std::span<const std::uint8_t> bytes) {
  const auto [error, count] =
      co_await stream_->ws.async_write(asio::buffer(bytes.data(), bytes.size()), kNoThrow);
  if (error) {
    co_return std::unexpected(io_error(error));
  }
  co_return std::expected<void, WebSocketError>{};
}

asio::awaitable<void> WebSocketConnection::close_on_strand() {
  if (stream_->ws.is_open()) {
    co_await stream_->ws.async_close(websocket::close_code::normal, kNoThrow);
  }
  boost::system::error_code ignored;
  stream_->ws.next_layer().close(ignored);
}

}  // namespace p2p::transport
