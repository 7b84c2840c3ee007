/*
 * Converts multiaddresses between text, bytes and a list of components. Both parsers walk their
 * input with a cursor, turn each protocol into a typed value and hand the list to from_components.
 * The writers go the other way and pick the output form by the type stored in each component, not
 * by its protocol. Value and protocol must therefore agree, which both parsers see to. The
 * remaining methods return changed copies and leave the original as it was.
 */
#include "platform/p2p/multiaddr/multiaddr.hpp"

#include <arpa/inet.h>

#include <array>
#include <charconv>

#include "platform/p2p/identity/varint.hpp"
#include "platform/p2p/multiaddr/errors.hpp"

namespace p2p {
namespace {

namespace errors = multiaddr_errors;
using P = MultiaddrProtocol;

struct ProtocolName {
  P protocol;
  std::string_view name;
};
// The one table behind lookups by name and by code. A new protocol needs more than an entry here:
// without a case of its own, parse_value treats its text as a DNS name, and from_bytes expects a
// length prefix and stores no value.
constexpr std::array<ProtocolName, 9> kNames = {{{P::kIp4, "ip4"},
                                                 {P::kTcp, "tcp"},
                                                 {P::kIp6, "ip6"},
                                                 {P::kDns, "dns"},
                                                 {P::kDns4, "dns4"},
                                                 {P::kDns6, "dns6"},
                                                 {P::kWs, "ws"},
                                                 {P::kWss, "wss"},
                                                 {P::kP2p, "p2p"}}};

std::optional<P> protocol_named(std::string_view name) {
  if (name == "ipfs") {
    return P::kP2p;  // the older name of the same component
  }
  for (const auto& entry : kNames) {
    if (entry.name == name) {
      return entry.protocol;
    }
  }
  return std::nullopt;
}

// The enum's numeric values are the codes used in the binary form, so renumbering them would
// change the encoding.
std::optional<P> protocol_coded(std::uint64_t code) {
  for (const auto& entry : kNames) {
    if (static_cast<std::uint64_t>(entry.protocol) == code) {
      return entry.protocol;
    }
  }
  return std::nullopt;
}

std::string_view name_of(P protocol) {
  for (const auto& entry : kNames) {
    if (entry.protocol == protocol) {
      return entry.name;
    }
  }
  return "?";
}

bool is_dns(P protocol) {
  return protocol == P::kDns || protocol == P::kDns4 || protocol == P::kDns6;
}
// Tells from_text whether to consume another part. A wrong answer would make it read the next
// protocol name as a value, or the other way round.
bool has_value(P protocol) {
  return protocol != P::kWs && protocol != P::kWss;
}

// A '/' would split the name in two when the address is written as text and read again. Binary
// input can contain one, so the test matters most there.
bool valid_name(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name.find('/') == std::string_view::npos;
}

Result<MultiaddrComponent> parse_value(P protocol, std::string_view text) {
  switch (protocol) {
    case P::kIp4: {
      std::array<std::uint8_t, 4> bytes{};
      // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
      if (inet_pton(AF_INET, std::string(text).c_str(), bytes.data()) != 1) {
        return fail(ErrorKind::kInvalidInput, errors::kBadIp4);
      }
      return MultiaddrComponent{protocol, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    }
    case P::kIp6: {
      std::array<std::uint8_t, 16> bytes{};
      if (inet_pton(AF_INET6, std::string(text).c_str(), bytes.data()) != 1) {
        return fail(ErrorKind::kInvalidInput, errors::kBadIp6);
      }
      return MultiaddrComponent{protocol, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    }
    case P::kTcp: {
      std::uint16_t port = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
      // from_chars stops at the first character that is not a digit, so "80x" is caught by the end
      // test, while 65536 is caught by the range error of the 16-bit type.
      if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return fail(ErrorKind::kInvalidInput, errors::kBadPort);
      }
      return MultiaddrComponent{protocol, port};
    }
    case P::kP2p: {
      auto id = PeerId::from_text(text);
      if (!id) {
        return fail(ErrorKind::kInvalidInput, errors::kBadPeerId, id.error().text);
      }
      return MultiaddrComponent{protocol, *id};
    }
    // Reached by the three DNS protocols, as from_text never calls this for ws and wss.
    default:
      if (!valid_name(text)) {
        return fail(ErrorKind::kInvalidInput, errors::kBadName);
      }
      return MultiaddrComponent{protocol, std::string(text)};
  }
}

}  // namespace

Result<Multiaddr> Multiaddr::from_text(std::string_view text) {
  if (text.empty() || text.front() != '/') {
    return fail(ErrorKind::kInvalidInput, errors::kNotAbsolute);
  }
  std::vector<MultiaddrComponent> components;
  std::size_t at = 1;
  // Returns the text up to the next '/' and steps over it. An empty part differs from no part:
  // after "/ip4/" the value is "" and fails as a bad address, while after "/ip4" there is none and
  // the value is missing.
  auto next_part = [&]() -> std::optional<std::string_view> {
    if (at > text.size()) {
      return std::nullopt;
    }
    const std::size_t slash = std::min(text.find('/', at), text.size());
    std::string_view part = text.substr(at, slash - at);
    // Lands one past the end after the last part, which is how the next call knows that nothing is
    // left.
    at = slash + 1;
    return part;
  };
  while (auto name = next_part()) {
    // In "/ws/" the part after the last '/' is empty and ends the input. An empty name in the
    // middle, as in "//", goes on to the lookup and is refused as an unknown protocol.
    if (name->empty() && at > text.size()) {
      break;  // a trailing '/'
    }
    auto protocol = protocol_named(*name);
    if (!protocol) {
      return fail(ErrorKind::kUnsupported, errors::kUnknownProtocol, *name);
    }
    if (!has_value(*protocol)) {
      components.push_back(MultiaddrComponent{*protocol, std::monostate{}});
      continue;
    }
    auto value = next_part();
    if (!value) {
      return fail(ErrorKind::kInvalidInput, errors::kMissingValue, *name);
    }
    auto component = parse_value(*protocol, *value);
    if (!component) {
      return std::unexpected(component.error());
    }
    components.push_back(std::move(*component));
  }
  return from_components(std::move(components));
}

Result<Multiaddr> Multiaddr::from_bytes(std::span<const std::uint8_t> bytes) {
  // The text form has no way to write an address without components, so neither form has one.
  if (bytes.empty()) {
    return fail(ErrorKind::kInvalidInput, errors::kEmpty);
  }
  std::vector<MultiaddrComponent> components;
  std::size_t at = 0;
  auto take = [&](std::size_t count) -> std::optional<std::span<const std::uint8_t>> {
    // Compares against what is left and does not add to `at`, so a huge length from the input
    // cannot overflow. `at` never exceeds the size.
    if (bytes.size() - at < count) {
      return std::nullopt;
    }
    auto part = bytes.subspan(at, count);
    at += count;
    return part;
  };
  // Reads a varint length and then that many bytes; a bad length and a short value both give
  // nullopt.
  auto take_sized = [&]() -> std::optional<std::span<const std::uint8_t>> {
    auto length = decode_varint(bytes.subspan(at));
    if (!length) {
      return std::nullopt;
    }
    at += length->length;
    return take(length->value);
  };
  while (at < bytes.size()) {
    auto code = decode_varint(bytes.subspan(at));
    if (!code) {
      return fail(ErrorKind::kInvalidInput, errors::kTruncated);
    }
    at += code->length;
    auto protocol = protocol_coded(code->value);
    if (!protocol) {
      return fail(ErrorKind::kUnsupported, errors::kUnknownProtocol, std::to_string(code->value));
    }
    std::optional<std::span<const std::uint8_t>> value;
    // Addresses and ports have a fixed width and no length prefix. Everything in the default case
    // carries one.
    switch (*protocol) {
      case P::kIp4:
        value = take(4);
        break;
      case P::kIp6:
        value = take(16);
        break;
      case P::kTcp:
        value = take(2);
        break;
      case P::kWs:
      case P::kWss:
        // An empty span rather than nullopt, since nullopt would be reported as truncation below.
        value = std::span<const std::uint8_t>();
        break;
      default:
        value = take_sized();
    }
    if (!value) {
      return fail(ErrorKind::kInvalidInput, errors::kTruncated);
    }
    MultiaddrComponent component{*protocol, std::monostate{}};
    if (*protocol == P::kIp4 || *protocol == P::kIp6) {
      component.value = std::vector<std::uint8_t>(value->begin(), value->end());
    } else if (*protocol == P::kTcp) {
      // The port is big-endian: 1F 90 is 0x1F * 256 + 0x90 = 8080.
      component.value = static_cast<std::uint16_t>(((*value)[0] << 8) | (*value)[1]);
    } else if (*protocol == P::kP2p) {
      auto id = PeerId::from_bytes(*value);
      if (!id) {
        return fail(ErrorKind::kInvalidInput, errors::kBadPeerId, id.error().text);
      }
      component.value = *id;
    } else if (is_dns(*protocol)) {
      std::string name(value->begin(), value->end());
      if (!valid_name(name)) {
        return fail(ErrorKind::kInvalidInput, errors::kBadName);
      }
      component.value = std::move(name);
    }
    components.push_back(std::move(component));
  }
  return from_components(std::move(components));
}

// Gives one spelling per address: a component read as "ipfs" comes out as "p2p", and a trailing
// '/' is gone. ws and wss hold no value, match none of the branches and add just their name.
std::string Multiaddr::to_text() const {
  std::string text;
  for (const auto& component : components_) {
    text += '/';
    text += name_of(component.protocol);
    if (const auto* ip = std::get_if<std::vector<std::uint8_t>>(&component.value)) {
      std::array<char, INET6_ADDRSTRLEN> buffer{};
      // IPv4 and IPv6 share one stored type, so the byte count, 4 or 16, tells them apart. The
      // buffer is sized for the longer text.
      const int family = ip->size() == 4 ? AF_INET : AF_INET6;
      inet_ntop(family, ip->data(), buffer.data(), buffer.size());
      text += '/';
      text += buffer.data();
    } else if (const auto* port = std::get_if<std::uint16_t>(&component.value)) {
      text += '/';
      text += std::to_string(*port);
    } else if (const auto* name = std::get_if<std::string>(&component.value)) {
      text += '/';
      text += *name;
    } else if (const auto* id = std::get_if<PeerId>(&component.value)) {
      text += '/';
      text += id->to_text();
    }
  }
  return text;
}

// Must mirror from_bytes: fixed-width values go out bare, names and peer ids after their length.
// Since varints have a single accepted form, parsed bytes are reproduced exactly.
std::vector<std::uint8_t> Multiaddr::to_bytes() const {
  std::vector<std::uint8_t> bytes;
  for (const auto& component : components_) {
    append_varint(bytes, static_cast<std::uint64_t>(component.protocol));
    if (const auto* ip = std::get_if<std::vector<std::uint8_t>>(&component.value)) {
      bytes.insert(bytes.end(), ip->begin(), ip->end());
    } else if (const auto* port = std::get_if<std::uint16_t>(&component.value)) {
      bytes.push_back(static_cast<std::uint8_t>(*port >> 8));
      bytes.push_back(static_cast<std::uint8_t>(*port & 0xff));
    } else if (const auto* name = std::get_if<std::string>(&component.value)) {
      append_varint(bytes, name->size());
      bytes.insert(bytes.end(), name->begin(), name->end());
    } else if (const auto* id = std::get_if<PeerId>(&component.value)) {
      append_varint(bytes, id->bytes().size());
      bytes.insert(bytes.end(), id->bytes().begin(), id->bytes().end());
    }
  }
  return bytes;
}

// Looks at the last component alone. When an address holds several p2p components, the earlier
// ones are not the peer it ends at.
std::optional<PeerId> Multiaddr::peer_id() const {
  if (components_.empty() || components_.back().protocol != P::kP2p) {
    return std::nullopt;
  }
  return std::get<PeerId>(components_.back().value);
}

Multiaddr Multiaddr::without_peer_id() const {
  Multiaddr copy = *this;
  if (peer_id()) {
    // Removes one component, so an earlier p2p part stays. An address that was nothing but a peer
    // id ends up with no components and an empty text.
    copy.components_.pop_back();
  }
  return copy;
}

// Appends without checking. The value's type has to fit the protocol, because peer_id would throw
// on a p2p component that holds something other than a PeerId.
Multiaddr Multiaddr::with(MultiaddrComponent component) const {
  Multiaddr copy = *this;
  copy.components_.push_back(std::move(component));
  return copy;
}

}  // namespace p2p
