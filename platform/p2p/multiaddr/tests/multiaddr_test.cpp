/*
 * Checks Multiaddr through its public interface: parsing and printing both forms, refusing
 * malformed input, and handling a trailing peer id. The tables drive loops in which SCOPED_TRACE
 * names the failing entry. Expected binary forms are written as hex and turned into bytes by
 * hex(), so the encoder is compared with literals and not only with its own decoder.
 */
#include "platform/p2p/multiaddr/multiaddr.hpp"

#include <gtest/gtest.h>

#include "platform/p2p/multiaddr/errors.hpp"

namespace p2p {
namespace {

constexpr std::string_view kPeer = "12D3KooWQK1wnefoLrcVHbbnf5tLzbopUd3K3bFAoJpA7YJgL5pV";

// Takes two digits at a time, so an odd last digit is dropped and an empty text gives an empty
// vector.
std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(Multiaddr, TextAndBinaryFormsRoundTrip) {
  struct Case {
    std::string text;
    std::string binary;  // hex
  };
  // Ports are two bytes, high byte first: 4001 is 0fa1. Names carry a length, 0d for the 13
  // characters of relay.example. Protocol codes above 127 need a two-byte varint, so wss (0x01de)
  // is written de03.
  const Case cases[] = {
      {"/ip4/127.0.0.1/tcp/4001", "047f000001060fa1"},
      {"/ip6/::1/tcp/80", "2900000000000000000000000000000001060050"},
      {"/dns4/relay.example/tcp/443/wss", "360d72656c61792e6578616d706c650601bbde03"},
      {"/dns/a/tcp/1/ws", "350161060001dd03"},
      {"/dns6/b/tcp/2", "370162060002"},
      {"/ip4/10.0.0.1/tcp/0/p2p/" + std::string(kPeer),
       "040a000001060000a503260024080112"
       "20d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto from_text = Multiaddr::from_text(c.text);
    // ASSERT leaves the test here on failure, before the result is dereferenced below.
    ASSERT_TRUE(from_text.has_value()) << from_text.error().text;
    EXPECT_EQ(from_text->to_text(), c.text);
    EXPECT_EQ(from_text->to_bytes(), hex(c.binary));
    auto from_bytes = Multiaddr::from_bytes(hex(c.binary));
    ASSERT_TRUE(from_bytes.has_value()) << from_bytes.error().text;
    EXPECT_EQ(*from_bytes, *from_text);
  }
}

TEST(Multiaddr, RefusesMalformedText) {
  struct Case {
    std::string text;
    ErrorKind kind;
    std::string_view prefix;
  };
  // 65536 is one more than a 16-bit port can hold. The udp entry is the one that expects
  // kUnsupported, since its syntax is fine and only the protocol is not served.
  const Case cases[] = {
      {"ip4/1.2.3.4", ErrorKind::kInvalidInput, multiaddr_errors::kNotAbsolute},
      {"", ErrorKind::kInvalidInput, multiaddr_errors::kNotAbsolute},
      {"/ip4/1.2.3", ErrorKind::kInvalidInput, multiaddr_errors::kBadIp4},
      {"/ip4/256.0.0.1", ErrorKind::kInvalidInput, multiaddr_errors::kBadIp4},
      {"/ip6/1::2::3", ErrorKind::kInvalidInput, multiaddr_errors::kBadIp6},
      {"/ip4/1.2.3.4/tcp/65536", ErrorKind::kInvalidInput, multiaddr_errors::kBadPort},
      {"/ip4/1.2.3.4/tcp/-1", ErrorKind::kInvalidInput, multiaddr_errors::kBadPort},
      {"/ip4/1.2.3.4/tcp", ErrorKind::kInvalidInput, multiaddr_errors::kMissingValue},
      {"/dns4//tcp/1", ErrorKind::kInvalidInput, multiaddr_errors::kBadName},
      {"/ip4/1.2.3.4/udp/1", ErrorKind::kUnsupported, multiaddr_errors::kUnknownProtocol},
      {"/ip4/1.2.3.4/tcp/1/p2p/notapeer", ErrorKind::kInvalidInput, multiaddr_errors::kBadPeerId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = Multiaddr::from_text(c.text);
    ASSERT_FALSE(address.has_value());
    EXPECT_EQ(address.error().kind, c.kind);
    EXPECT_TRUE(address.error().text.starts_with(c.prefix)) << address.error().text;
  }
}

TEST(Multiaddr, RefusesMalformedBytes) {
  // In order: no input, three of an ip4's four bytes, one of a port's two, a name and a peer id
  // that each announce five bytes but have fewer, and a varint that never ends.
  for (const char* bytes : {"", "047f0000", "0601", "3505616263", "a503050012", "ff"}) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(Multiaddr::from_bytes(hex(bytes)).has_value());
  }
}

TEST(Multiaddr, PeerIdSuffix) {
  auto address = Multiaddr::from_text("/ipfs/" + std::string(kPeer));  // older name of /p2p
  ASSERT_TRUE(address.has_value());
  // Printing uses the /p2p name, so text written with /ipfs does not come back unchanged.
  EXPECT_EQ(address->to_text(), "/p2p/" + std::string(kPeer));
  auto dialable = *Multiaddr::from_text("/ip4/127.0.0.1/tcp/5/p2p/" + std::string(kPeer));
  EXPECT_EQ(dialable.peer_id()->to_text(), kPeer);
  EXPECT_EQ(dialable.without_peer_id().to_text(), "/ip4/127.0.0.1/tcp/5");
  EXPECT_FALSE(dialable.without_peer_id().peer_id().has_value());
}

}  // namespace
}  // namespace p2p
