// The addresses the WebSocket transport serves:
//   /ip4/A/tcp/P/ws, /ip6/A/tcp/P/ws, /dns/H/tcp/P/ws, /dns4/H/tcp/P/ws, /dns6/H/tcp/P/ws,
// each optionally ending in /p2p/<peer id>, which names the peer and plays no part in the dial.
// Secure WebSocket (/wss) is not served.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/p2p/multiaddr/multiaddr.hpp"

namespace p2p::transport {

enum class HostKind { kIp4, kIp6, kDns, kDns4, kDns6 };

struct WebSocketAddress {
  HostKind kind;
  std::string host;  // an IP address in text for kIp4/kIp6, else a name to resolve
  std::uint16_t port;

  bool operator==(const WebSocketAddress&) const = default;
};

// std::nullopt for every address that is not one of the forms above, plain TCP addresses
// included, so that a name outside a WebSocket address is never resolved here.
std::optional<WebSocketAddress> websocket_address_of(const Multiaddr& address);

// "/ip4|ip6/<address>/tcp/<port>/ws" of a socket endpoint.
Multiaddr websocket_multiaddr(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace p2p::transport
