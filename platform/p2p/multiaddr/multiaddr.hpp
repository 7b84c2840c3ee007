#pragma once
// A multiaddress: a sequence of (protocol, value) components with a text form
// ("/ip4/127.0.0.1/tcp/4001/p2p/12D3...") and a binary form (unsigned-varint protocol code,
// then the value: fixed size, or an unsigned-varint length and bytes). Served protocols: ip4,
// ip6, tcp, dns, dns4, dns6, ws, wss, p2p. Any other protocol is refused with kUnsupported.
//
// An immutable value; the text and binary forms round-trip exactly.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/p2p/error.hpp"
#include "platform/p2p/identity/peer_id.hpp"

namespace p2p {

enum class MultiaddrProtocol : std::uint32_t {
  kIp4 = 0x04,
  kTcp = 0x06,
  kIp6 = 0x29,
  kDns = 0x35,
  kDns4 = 0x36,
  kDns6 = 0x37,
  kWs = 0x01dd,
  kWss = 0x01de,
  kP2p = 0x01a5,
};

struct MultiaddrComponent {
  MultiaddrProtocol protocol;
  // ip4: 4 bytes, ip6: 16 bytes, tcp: the port, dns*: the name, p2p: the peer id, ws/wss: none.
  std::variant<std::monostate, std::vector<std::uint8_t>, std::uint16_t, std::string, PeerId> value;

  friend bool operator==(const MultiaddrComponent&, const MultiaddrComponent&) = default;
};

class Multiaddr {
 public:
  Multiaddr() = default;
  static Result<Multiaddr> from_text(std::string_view text);
  static Result<Multiaddr> from_bytes(std::span<const std::uint8_t> bytes);
  static Multiaddr from_components(std::vector<MultiaddrComponent> components) {
    Multiaddr address;
    address.components_ = std::move(components);
    return address;
  }

  const std::vector<MultiaddrComponent>& components() const { return components_; }
  std::string to_text() const;
  std::vector<std::uint8_t> to_bytes() const;

  // The peer id of a trailing /p2p component, if any.
  std::optional<PeerId> peer_id() const;
  // This address without a trailing /p2p component.
  Multiaddr without_peer_id() const;
  // This address with `component` appended.
  Multiaddr with(MultiaddrComponent component) const;

  friend bool operator==(const Multiaddr&, const Multiaddr&) = default;

 private:
  std::vector<MultiaddrComponent> components_;
};

}  // namespace p2p
