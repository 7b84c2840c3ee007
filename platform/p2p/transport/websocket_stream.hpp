// The Beast stream under a WebSocketConnection, shared by the connection and the transport that
// makes it. Not part of the transport's interface.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace p2p::transport {

using WebSocketStrand = boost::asio::strand<boost::asio::any_io_executor>;

// The completion token of every Beast and Asio call here: errors come back as values, since a
// peer's disconnect is ordinary and not exceptional.
inline constexpr auto kNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);

struct WebSocketStream {
  explicit WebSocketStream(boost::asio::ip::tcp::socket socket) : ws(std::move(socket)) {}
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws;
};

}  // namespace p2p::transport
