// The addresses the WebSocket transport serves, in multiaddr text form:
//   /ip4/A/tcp/P/ws, /ip6/A/tcp/P/ws, /dns/H/tcp/P/ws, /dns4/H/tcp/P/ws, /dns6/H/tcp/P/ws,
// each optionally ending in /p2p/<peer id>, which names the peer and plays no part in the dial.
// Secure WebSocket (/wss, /tls/ws) is not served.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace p2p::transport {

enum class HostKind { kIp4, kIp6, kDns, kDns4, kDns6 };

struct WebSocketAddress {
  HostKind kind;
  std::string host;  // an IP address in text for kIp4/kIp6, else a name to resolve
  std::uint16_t port;

  bool operator==(const WebSocketAddress&) const = default;
};

// std::nullopt for every text that is not one of the forms above, plain TCP addresses
// included, so that a name outside a WebSocket address is never resolved here.
std::optional<WebSocketAddress> parse_websocket_address(std::string_view text);

// The multiaddr text of `address` (without /p2p).
std::string to_multiaddr(const WebSocketAddress& address);

}  // namespace p2p::transport
