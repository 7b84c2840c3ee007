#include "platform/p2p/transport/websocket_transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/p2p/transport/websocket_address.hpp"
#include "platform/p2p/transport/websocket_connection.hpp"
#include "platform/p2p/transport/websocket_errors.hpp"
#include "platform/p2p/transport/websocket_stream.hpp"

namespace p2p::transport {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
constexpr int kListenBacklog = 1024;
constexpr const char* kPath = "/";

std::string with_reason(const std::string& what, const boost::system::error_code& error) {
  return error ? what + " (" + error.message() + ")" : what;
}

// The Host header: a bare IPv6 address needs brackets.
std::string host_header(const WebSocketAddress& address) {
  const bool bracket = address.kind == HostKind::kIp6;
  return (bracket ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

Awaitable<Result<tcp::resolver::results_type>> resolve(const WebSocketAddress& address) {
  const std::string port = std::to_string(address.port);
  if (address.kind == HostKind::kIp4 || address.kind == HostKind::kIp6) {
    const tcp::endpoint endpoint(asio::ip::make_address(address.host), address.port);
    co_return tcp::resolver::results_type::create(endpoint, address.host, port);
  }
  tcp::resolver resolver(co_await asio::this_coro::executor);
  std::tuple<boost::system::error_code, tcp::resolver::results_type> result;
  if (address.kind == HostKind::kDns) {
    result = co_await resolver.async_resolve(address.host, port, kNoThrow);
  } else {
    const tcp protocol = address.kind == HostKind::kDns4 ? tcp::v4() : tcp::v6();
    result = co_await resolver.async_resolve(protocol, address.host, port, kNoThrow);
  }
  auto& [error, endpoints] = result;
  if (error || endpoints.empty()) {
    co_return fail(ErrorKind::kIo, websocket_errors::kResolve, with_reason(address.host, error));
  }
  co_return endpoints;
}

void apply_timeouts(WebSocketStream& stream, boost::beast::role_type role) {
  stream.ws.set_option(websocket::stream_base::timeout::suggested(role));
}

class WebSocketListener final : public Listener {
 public:
  WebSocketListener(tcp::acceptor acceptor, asio::any_io_executor executor)
      : acceptor_(std::move(acceptor)), executor_(std::move(executor)) {
    boost::system::error_code ignored;
    address_ = websocket_multiaddr(acceptor_.local_endpoint(ignored));
  }

  std::vector<Multiaddr> addresses() const override { return {address_}; }

  Awaitable<Result<std::unique_ptr<RawConnection>>> accept() override {
    tcp::socket socket(asio::make_strand(executor_));
    const auto [accept_error] = co_await acceptor_.async_accept(socket, kNoThrow);
    if (accept_error) {
      co_return fail(closed_ ? ErrorKind::kClosed : ErrorKind::kIo, websocket_errors::kAccept,
                     with_reason(address_.to_text(), accept_error));
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto remote = websocket_multiaddr(socket.remote_endpoint(ignored));
    const auto local = websocket_multiaddr(socket.local_endpoint(ignored));
    auto stream = std::make_unique<WebSocketStream>(std::move(socket));
    apply_timeouts(*stream, boost::beast::role_type::server);
    const auto [upgrade_error] = co_await stream->ws.async_accept(kNoThrow);
    if (upgrade_error) {
      co_return fail(ErrorKind::kProtocol, websocket_errors::kUpgrade,
                     with_reason(remote.to_text(), upgrade_error));
    }
    co_return std::make_unique<WebSocketConnection>(std::move(stream), local, remote);
  }

  void close() override {
    closed_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }

 private:
  tcp::acceptor acceptor_;
  asio::any_io_executor executor_;
  Multiaddr address_;
  bool closed_ = false;
};

}  // namespace

WebSocketTransport::WebSocketTransport(asio::any_io_executor executor)
    : executor_(std::move(executor)) {}

bool WebSocketTransport::can_dial(const Multiaddr& address) const {
  return websocket_address_of(address).has_value();
}

Awaitable<Result<std::unique_ptr<RawConnection>>> WebSocketTransport::dial(
    const Multiaddr& address) {
  const std::string text = address.to_text();
  const auto parsed = websocket_address_of(address);
  if (!parsed) {
    co_return fail(ErrorKind::kUnsupported, websocket_errors::kUnsupported, text);
  }
  auto endpoints = co_await resolve(*parsed);
  if (!endpoints) {
    co_return std::unexpected(endpoints.error());
  }
  tcp::socket socket(asio::make_strand(executor_));
  const auto [connect_error, endpoint] = co_await asio::async_connect(socket, *endpoints, kNoThrow);
  if (connect_error) {
    co_return fail(ErrorKind::kIo, websocket_errors::kConnect, with_reason(text, connect_error));
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  const auto local = websocket_multiaddr(socket.local_endpoint(ignored));
  auto stream = std::make_unique<WebSocketStream>(std::move(socket));
  apply_timeouts(*stream, boost::beast::role_type::client);
  const auto [upgrade_error] =
      co_await stream->ws.async_handshake(host_header(*parsed), kPath, kNoThrow);
  if (upgrade_error) {
    co_return fail(ErrorKind::kProtocol, websocket_errors::kUpgrade,
                   with_reason(text, upgrade_error));
  }
  co_return std::make_unique<WebSocketConnection>(std::move(stream), local,
                                                  websocket_multiaddr(endpoint));
}

Awaitable<Result<std::unique_ptr<Listener>>> WebSocketTransport::listen(const Multiaddr& address) {
  const auto parsed = websocket_address_of(address);
  if (!parsed || (parsed->kind != HostKind::kIp4 && parsed->kind != HostKind::kIp6)) {
    co_return fail(ErrorKind::kUnsupported, websocket_errors::kUnsupported, address.to_text());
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
  if (error) {
    co_return fail(ErrorKind::kIo, websocket_errors::kListen,
                   with_reason(address.to_text(), error));
  }
  co_return std::make_unique<WebSocketListener>(std::move(acceptor), executor_);
}

}  // namespace p2p::transport
