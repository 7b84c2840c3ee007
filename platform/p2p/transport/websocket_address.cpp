/*
 * Translates between multiaddresses and the host, port and host kind that the WebSocket transport
 * works with. Parsing drops a peer id, checks the exact shape and turns the host into text;
 * building goes the other way from a socket endpoint. Parsing does no name lookup and reports a
 * mismatch as an empty result.
 */
#include "platform/p2p/transport/websocket_address.hpp"

#include <algorithm>
#include <array>

namespace p2p::transport {
namespace {

namespace ip = boost::asio::ip;
using Protocol = MultiaddrProtocol;

std::optional<HostKind> host_kind(Protocol protocol) {
  switch (protocol) {
    case Protocol::kIp4:
      return HostKind::kIp4;
    case Protocol::kIp6:
      return HostKind::kIp6;
    case Protocol::kDns:
      return HostKind::kDns;
    case Protocol::kDns4:
      return HostKind::kDns4;
    case Protocol::kDns6:
      return HostKind::kDns6;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> host_text(const MultiaddrComponent& component) {
  if (const auto* name = std::get_if<std::string>(&component.value)) {
    return *name;
  }
  const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&component.value);
  if (bytes == nullptr) {
    return std::nullopt;
  }
  if (component.protocol == Protocol::kIp4 && bytes->size() == 4) {
    ip::address_v4::bytes_type raw{};
    std::copy(bytes->begin(), bytes->end(), raw.begin());
    return ip::address_v4(raw).to_string();
  }
  if (component.protocol == Protocol::kIp6 && bytes->size() == 16) {
    ip::address_v6::bytes_type raw{};
    std::copy(bytes->begin(), bytes->end(), raw.begin());
    return ip::address_v6(raw).to_string();
  }
  return std::nullopt;
}

}  // namespace

std::optional<WebSocketAddress> websocket_address_of(const Multiaddr& address) {
  const Multiaddr bare = address.without_peer_id();
  const auto& parts = bare.components();
  if (parts.size() != 3 || parts[1].protocol != Protocol::kTcp ||
      parts[2].protocol != Protocol::kWs) {
    return std::nullopt;
  }
  const auto kind = host_kind(parts[0].protocol);
  const auto host = host_text(parts[0]);
  const auto* port = std::get_if<std::uint16_t>(&parts[1].value);
  if (!kind || !host || host->empty() || port == nullptr) {
    return std::nullopt;
  }
  return WebSocketAddress{*kind, *host, *port};
}

Multiaddr websocket_multiaddr(const ip::tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  std::vector<std::uint8_t> bytes;
  if (address.is_v4()) {
    const auto raw = address.to_v4().to_bytes();
    bytes.assign(raw.begin(), raw.end());
  } else {
    const auto raw = address.to_v6().to_bytes();
    bytes.assign(raw.begin(), raw.end());
  }
  return Multiaddr::from_components({
      {address.is_v4() ? Protocol::kIp4 : Protocol::kIp6, std::move(bytes)},
      {Protocol::kTcp, endpoint.port()},
      {Protocol::kWs, std::monostate{}},
  });
}

}  // namespace p2p::transport
