/*
 * Dials and accepts WebSocket connections over TCP and hands them out as raw connections. A dial
 * parses the address, resolves it, connects and performs the client handshake before returning. A
 * listener runs a detached accept loop that starts a separate server handshake for each socket;
 * finished connections travel through a channel to whoever calls accept(). The loop and the
 * listener share one state object, whose closed flag tells a deliberate shutdown from a failing
 * acceptor. Each socket gets its own strand, so its operations are serialised even on a thread
 * pool.
 */
#include "platform/p2p/transport/websocket_transport.hpp"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/p2p/transport/websocket_address.hpp"
#include "platform/p2p/transport/websocket_connection.hpp"
#include "platform/p2p/transport/websocket_errors.hpp"
#include "platform/p2p/transport/websocket_stream.hpp"
#include "platform/runtime/channel.hpp"

namespace p2p::transport {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
constexpr int kListenBacklog = 1024;
// The target a client asks for in its upgrade request; the accepting side here does not look at
// it.
constexpr const char* kPath = "/";

// Leaves the text alone when there is no error, which happens when a lookup succeeds but finds no
// endpoints.
std::string with_reason(const std::string& what, const boost::system::error_code& error) {
  return error ? what + " (" + error.message() + ")" : what;
}

// The Host header: a bare IPv6 address needs brackets.
std::string host_header(const WebSocketAddress& address) {
  // For example, ::1 with port 80 becomes "[::1]:80", as the colons of the address would otherwise
  // run into the one before the port.
  const bool bracket = address.kind == HostKind::kIp6;
  return (bracket ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

// An IP address skips the resolver and is wrapped as a one-entry result, so the caller connects
// the same way in both cases. `address` is held by reference across the lookup and must outlive
// it; dial() keeps it in its own frame.
Awaitable<Result<tcp::resolver::results_type>> resolve(const WebSocketAddress& address) {
  const std::string port = std::to_string(address.port);
  if (address.kind == HostKind::kIp4 || address.kind == HostKind::kIp6) {
    const tcp::endpoint endpoint(asio::ip::make_address(address.host), address.port);
    co_return tcp::resolver::results_type::create(endpoint, address.host, port);
  }
  tcp::resolver resolver(co_await asio::this_coro::executor);
  std::tuple<boost::system::error_code, tcp::resolver::results_type> result;
  // A /dns name may yield IPv4 and IPv6 endpoints, while /dns4 and /dns6 restrict the lookup to
  // one family.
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

// Call this before the handshake, so that its time limit covers the handshake too; that limit is
// what ends the upgrade of a client that connects and stays silent.
void apply_timeouts(WebSocketStream& stream, boost::beast::role_type role) {
  stream.ws.set_option(websocket::stream_base::timeout::suggested(role));
}

// What the accept loop and the listener share; the loop keeps it alive until it ends.
struct AcceptState {
  AcceptState(tcp::acceptor listening, Multiaddr bound)
      : acceptor(std::move(listening)), address(std::move(bound)) {}
  tcp::acceptor acceptor;  // on a strand: accepting and closing never race
  Multiaddr address;
  // Atomic because the listener's owner may set it on one thread while the accept loop reads it on
  // the acceptor's strand.
  std::atomic<bool> closed = false;
};

using Inbound = Result<std::unique_ptr<RawConnection>>;

// Upgrades one inbound connection; a client that fails the upgrade is dropped without a word to
// the listener's owner, as it concerns nobody but that client.
Awaitable<void> upgrade_inbound(tcp::socket socket, runtime::Sender<Inbound> inbound) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // Both addresses are read before the socket moves into the stream. The error-code overloads do
  // not throw when the peer has already gone; the address is then a placeholder of zeros.
  const auto remote = websocket_multiaddr(socket.remote_endpoint(ignored));
  const auto local = websocket_multiaddr(socket.local_endpoint(ignored));
  auto stream = std::make_unique<WebSocketStream>(std::move(socket));
  apply_timeouts(*stream, boost::beast::role_type::server);
  // On failure the stream goes out of scope with this coroutine, which closes the socket.
  const auto [upgrade_error] = co_await stream->ws.async_accept(kNoThrow);
  if (!upgrade_error) {
    (void)inbound.send(std::make_unique<WebSocketConnection>(std::move(stream), local, remote));
  }
}

// Accepts until the listener closes, upgrading each connection on its own so that a slow client
// holds up nobody else.
Awaitable<void> accept_loop(std::shared_ptr<AcceptState> state, asio::any_io_executor executor,
                            runtime::Sender<Inbound> inbound) {
  while (true) {
    // The strand is made from the plain executor and not the acceptor's strand, so connections do
    // not queue behind one another or behind accepting.
    tcp::socket socket(asio::make_strand(executor));
    const auto [error] = co_await state->acceptor.async_accept(socket, kNoThrow);
    // Any error ends the loop. It is passed on only while the listener is open, since close()
    // itself makes the waiting accept fail.
    if (error) {
      if (!state->closed) {
        (void)inbound.send(fail(ErrorKind::kIo, websocket_errors::kAccept,
                                with_reason(state->address.to_text(), error)));
      }
      co_return;
    }
    // The executor may be read before or after the move, because a moved-from Asio socket keeps
    // its executor. Each upgrade gets its own copy of the sender.
    asio::co_spawn(socket.get_executor(), upgrade_inbound(std::move(socket), inbound),
                   asio::detached);
  }
}

class WebSocketListener final : public Listener {
 public:
  WebSocketListener(std::shared_ptr<AcceptState> state, runtime::Receiver<Inbound> inbound)
      : state_(std::move(state)), inbound_(std::move(inbound)) {}
  ~WebSocketListener() override { close(); }

  std::vector<Multiaddr> addresses() const override { return {state_->address}; }

  Awaitable<Inbound> accept() override {
    // Checked before the channel, so connections still queued at close() are not handed out
    // afterwards. An item may itself hold an accept error, which goes to the caller unchanged.
    if (!state_->closed) {
      if (auto next = co_await inbound_.recv()) {
        co_return std::move(*next);
      }
    }
    co_return fail(ErrorKind::kClosed, websocket_errors::kListenerClosed,
                   state_->address.to_text());
  }

  void close() override {
    // Only the first call posts the close, so an explicit close() followed by the destructor is
    // harmless.
    if (state_->closed.exchange(true)) {
      return;
    }
    // The handler holds the shared state, so the acceptor is still there when it runs after the
    // listener is destroyed.
    asio::post(state_->acceptor.get_executor(), [state = state_] {
      boost::system::error_code ignored;
      state->acceptor.close(ignored);
    });
  }

 private:
  std::shared_ptr<AcceptState> state_;
  runtime::Receiver<Inbound> inbound_;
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
  // Tries the endpoints in turn until one connects. `endpoint` is that one, and so becomes the
  // remote address even when a name resolved to several.
  const auto [connect_error, endpoint] = co_await asio::async_connect(socket, *endpoints, kNoThrow);
  if (connect_error) {
    co_return fail(ErrorKind::kIo, websocket_errors::kConnect, with_reason(text, connect_error));
  }
  boost::system::error_code ignored;
  // A failure to turn off send coalescing is ignored: it affects latency, not correctness.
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
  tcp::acceptor acceptor(asio::make_strand(executor_));
  boost::system::error_code error;
  // Each step runs only if the one before it succeeded, so `error` keeps the first failure.
  // Address reuse must be set before the bind to have an effect on it.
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
  // Asked of the socket and not copied from the request, so that port 0 is replaced by the port
  // actually assigned.
  auto bound = websocket_multiaddr(acceptor.local_endpoint(error));
  auto state = std::make_shared<AcceptState>(std::move(acceptor), std::move(bound));
  auto [sender, receiver] = runtime::make_channel<Inbound>();
  // The loop starts before the listener object exists; connections upgraded in the meantime wait
  // in the channel. The loop takes its own reference to the state, leaving this one free to move
  // into the listener.
  asio::co_spawn(state->acceptor.get_executor(), accept_loop(state, executor_, std::move(sender)),
                 asio::detached);
  co_return std::make_unique<WebSocketListener>(std::move(state), std::move(receiver));
}

}  // namespace p2p::transport
