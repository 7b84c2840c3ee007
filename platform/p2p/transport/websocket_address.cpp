#include "platform/p2p/transport/websocket_address.hpp"

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <vector>

namespace p2p::transport {
namespace {

constexpr std::size_t kLongestName = 253;

std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> parts;
  if (text.empty() || text.front() != '/') {
    return parts;
  }
  text.remove_prefix(1);
  while (true) {
    const auto slash = text.find('/');
    parts.push_back(text.substr(0, slash));
    if (slash == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(slash + 1);
  }
}

std::optional<HostKind> host_kind(std::string_view protocol) {
  if (protocol == "ip4") return HostKind::kIp4;
  if (protocol == "ip6") return HostKind::kIp6;
  if (protocol == "dns") return HostKind::kDns;
  if (protocol == "dns4") return HostKind::kDns4;
  if (protocol == "dns6") return HostKind::kDns6;
  return std::nullopt;
}

bool valid_host(HostKind kind, std::string_view host) {
  boost::system::error_code error;
  switch (kind) {
    case HostKind::kIp4:
      boost::asio::ip::make_address_v4(host, error);
      return !error;
    case HostKind::kIp6:
      boost::asio::ip::make_address_v6(host, error);
      return !error;
    default:
      return !host.empty() && host.size() <= kLongestName;
  }
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Leading zeros would let two texts name one port; multiaddr text never has them.
  if (error != std::errc() || end != text.data() + text.size() ||
      (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  return port;
}

}  // namespace

std::optional<WebSocketAddress> parse_websocket_address(std::string_view text) {
  const auto parts = components(text);
  if ((parts.size() != 5 && parts.size() != 7) || parts[2] != "tcp" || parts[4] != "ws") {
    return std::nullopt;
  }
  if (parts.size() == 7 && (parts[5] != "p2p" || parts[6].empty())) {
    return std::nullopt;
  }
  const auto kind = host_kind(parts[0]);
  const auto port = parse_port(parts[3]);
  if (!kind || !port || !valid_host(*kind, parts[1])) {
    return std::nullopt;
  }
  return WebSocketAddress{*kind, std::string(parts[1]), *port};
}

std::string to_multiaddr(const WebSocketAddress& address) {
  static constexpr std::string_view kNames[] = {"ip4", "ip6", "dns", "dns4", "dns6"};
  std::string text = "/";
  text += kNames[static_cast<std::size_t>(address.kind)];
  text += "/" + address.host + "/tcp/" + std::to_string(address.port) + "/ws";
  return text;
}

}  // namespace p2p::transport
