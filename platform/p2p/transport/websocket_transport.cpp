#include "platform/p2p/transport/websocket_transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/p2p/transport/websocket_address.hpp"
#include "platform/p2p/transport/websocket_stream.hpp"

namespace p2p::transport {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
constexpr int kListenBacklog = 1024;
constexpr const char* kPath = "/";

WebSocketError error_of(WebSocketErrorKind kind, std::string_view prefix, std::string_view what,
                        const boost::system::error_code& error = {}) {
  std::string text(prefix);
  text += what;
  if (error) {
    text += ": " + error.message();
  }
  return WebSocketError{kind, std::move(text)};
}

std::string multiaddr_of(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  return to_multiaddr(
      {address.is_v4() ? HostKind::kIp4 : HostKind::kIp6, address.to_string(), endpoint.port()});
}

// The Host header: a bare IPv6 address needs brackets.
std::string host_header(const WebSocketAddress& address) {
  const bool bracket = address.kind == HostKind::kIp6;
  return (bracket ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

asio::awaitable<std::expected<tcp::resolver::results_type, WebSocketError>> resolve(
    const WebSocketAddress& address) {
  auto executor = co_await asio::this_coro::executor;
  const std::string port = std::to_string(address.port);
  if (address.kind == HostKind::kIp4 || address.kind == HostKind::kIp6) {
    const tcp::endpoint endpoint(asio::ip::make_address(address.host), address.port);
    co_return tcp::resolver::results_type::create(endpoint, address.host, port);
  }
  tcp::resolver resolver(executor);
  std::tuple<boost::system::error_code, tcp::resolver::results_type> result;
  if (address.kind == HostKind::kDns) {
    result = co_await resolver.async_resolve(address.host, port, kNoThrow);
  } else {
    const tcp protocol = address.kind == HostKind::kDns4 ? tcp::v4() : tcp::v6();
    result = co_await resolver.async_resolve(protocol, address.host, port, kNoThrow);
  }
  auto& [error, endpoints] = result;
  if (error || endpoints.empty()) {
    co_return std::unexpected(
        error_of(WebSocketErrorKind::kResolve, websocket_errors::kResolve, address.host, error));
  }
  co_return endpoints;
}

void apply_timeouts(WebSocketStream& stream, boost::beast::role_type role) {
  // Bounds the opening and closing handshakes; an open connection is never timed out here.
  stream.ws.set_option(websocket::stream_base::timeout::suggested(role));
}

class TcpWebSocketListener final : public WebSocketListener {
 public:
  TcpWebSocketListener(tcp::acceptor acceptor, asio::any_io_executor executor)
      : acceptor_(std::move(acceptor)), executor_(std::move(executor)) {}

  asio::awaitable<std::expected<std::unique_ptr<WebSocketConnection>, WebSocketError>> accept()
      override {
    tcp::socket socket(asio::make_strand(executor_));
    const auto [accept_error] = co_await acceptor_.async_accept(socket, kNoThrow);
    if (accept_error) {
      co_return std::unexpected(
          error_of(WebSocketErrorKind::kIo, websocket_errors::kIo, "accept", accept_error));
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto remote = socket.remote_endpoint(ignored);
    auto stream = std::make_unique<WebSocketStream>(std::move(socket));
    apply_timeouts(*stream, boost::beast::role_type::server);
    const auto [upgrade_error] = co_await stream->ws.async_accept(kNoThrow);
    if (upgrade_error) {
      co_return std::unexpected(error_of(WebSocketErrorKind::kHandshake,
                                         websocket_errors::kHandshake, multiaddr_of(remote),
                                         upgrade_error));
    }
    co_return std::make_unique<WebSocketConnection>(std::move(stream), multiaddr_of(remote));
  }

  std::string local_address() const override {
    boost::system::error_code ignored;
    return multiaddr_of(acceptor_.local_endpoint(ignored));
  }

  void close() override {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }

 private:
  tcp::acceptor acceptor_;
  asio::any_io_executor executor_;
};

}  // namespace

WebSocketTransport::WebSocketTransport(asio::any_io_executor executor)
    : executor_(std::move(executor)) {}

asio::awaitable<std::expected<std::unique_ptr<WebSocketConnection>, WebSocketError>>
WebSocketTransport::dial(std::string address) {
  const auto parsed = parse_websocket_address(address);
  if (!parsed) {
    co_return std::unexpected(
        error_of(WebSocketErrorKind::kUnsupported, websocket_errors::kUnsupported, address));
  }
  auto endpoints = co_await resolve(*parsed);
  if (!endpoints) {
    co_return std::unexpected(endpoints.error());
  }
  tcp::socket socket(asio::make_strand(executor_));
  const auto [connect_error, endpoint] = co_await asio::async_connect(socket, *endpoints, kNoThrow);
  if (connect_error) {
    co_return std::unexpected(
        error_of(WebSocketErrorKind::kConnect, websocket_errors::kConnect, address, connect_error));
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto stream = std::make_unique<WebSocketStream>(std::move(socket));
  apply_timeouts(*stream, boost::beast::role_type::client);
  const auto [upgrade_error] =
      co_await stream->ws.async_handshake(host_header(*parsed), kPath, kNoThrow);
  if (upgrade_error) {
    co_return std::unexpected(error_of(WebSocketErrorKind::kHandshake, websocket_errors::kHandshake,
                                       address, upgrade_error));
  }
  co_return std::make_unique<WebSocketConnection>(std::move(stream), multiaddr_of(endpoint));
}

std::expected<std::unique_ptr<WebSocketListener>, WebSocketError> WebSocketTransport::listen(
    const std::string& address) {
  const auto parsed = parse_websocket_address(address);
  if (!parsed || (parsed->kind != HostKind::kIp4 && parsed->kind != HostKind::kIp6)) {
    return std::unexpected(
        error_of(WebSocketErrorKind::kUnsupported, websocket_errors::kUnsupported, address));
  }
  const tcp::endpoint endpoint(asio::ip::make_address(parsed->host), parsed->port);
  tcp::acceptor acceptor(executor_);
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) {
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  }
  if (!error) {
    acceptor.bind(endpoint, error);
  }
  if (!error) {
    acceptor.listen(kListenBacklog, error);
  }
  if (!error) {
    return std::make_unique<TcpWebSocketListener>(std::move(acceptor), executor_);
  }
  return std::unexpected(
      error_of(WebSocketErrorKind::kListen, websocket_errors::kListen, address, error));
}

}  // namespace p2p::transport
