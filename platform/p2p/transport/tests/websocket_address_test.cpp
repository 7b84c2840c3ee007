/*
 * Checks the translation between multiaddrs and WebSocket endpoints, in both directions and
 * without any network. Table entries go through parse and then websocket_address_of, which must
 * give the expected host, port and host kind or refuse.
 */
#include "platform/p2p/transport/websocket_address.hpp"

#include <gtest/gtest.h>

namespace p2p::transport {
namespace {

// A text that does not parse fails the test by name, and the empty address returned lets the
// caller carry on.
Multiaddr parse(const char* text) {
  auto address = Multiaddr::from_text(text);
  EXPECT_TRUE(address) << text;
  return address.value_or(Multiaddr{});
}

// Ports 0 and 65535 are the two ends of the range, and the last case shows that a trailing peer id
// is left out of the result.
TEST(WebSocketAddress, TakesEveryHostForm) {
  const struct {
    const char* text;
    WebSocketAddress expected;
  } cases[] = {
      {"/ip4/127.0.0.1/tcp/4001/ws", {HostKind::kIp4, "127.0.0.1", 4001}},
      {"/ip6/::1/tcp/0/ws", {HostKind::kIp6, "::1", 0}},
      {"/dns/relay.example/tcp/65535/ws", {HostKind::kDns, "relay.example", 65535}},
      {"/dns4/relay.example/tcp/80/ws", {HostKind::kDns4, "relay.example", 80}},
      {"/dns6/relay.example/tcp/443/ws", {HostKind::kDns6, "relay.example", 443}},
      {"/dns4/relay.example/tcp/80/ws/p2p/12D3KooWD3eckifWpRn9wQpMG9R9hX3sD158z7EqHWmweQAJU5SA",
       {HostKind::kDns4, "relay.example", 80}},
  };
  for (const auto& c : cases) {
    const auto address = websocket_address_of(parse(c.text));
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(*address, c.expected) << c.text;
  }
}

// Each text is a well-formed multiaddr, as parse expects, so the refusal has to come from
// websocket_address_of.
TEST(WebSocketAddress, LeavesEverythingElse) {
  for (const char* text : {
           "/ip4/127.0.0.1/tcp/1",       // plain TCP belongs to the TCP transport
           "/dns4/relay.example/tcp/1",  // and is never resolved here
           "/ip4/127.0.0.1/tcp/1/wss",   // secure WebSocket is not served
           "/ip4/127.0.0.1/ws",
           "/ip4/127.0.0.1/tcp/1/ws/ws",
           "/tcp/1/ws",
           "/ip4/127.0.0.1/tcp/1/ip4/127.0.0.1/tcp/2/ws",
       }) {
    EXPECT_FALSE(websocket_address_of(parse(text))) << text;
  }
  EXPECT_FALSE(websocket_address_of(Multiaddr{}));
}

TEST(WebSocketAddress, NamesAnEndpoint) {
  const boost::asio::ip::tcp::endpoint v4(boost::asio::ip::make_address("127.0.0.1"), 4001);
  const boost::asio::ip::tcp::endpoint v6(boost::asio::ip::make_address("::1"), 80);
  EXPECT_EQ(websocket_multiaddr(v4).to_text(), "/ip4/127.0.0.1/tcp/4001/ws");
  EXPECT_EQ(websocket_multiaddr(v6).to_text(), "/ip6/::1/tcp/80/ws");
}

}  // namespace
}  // namespace p2p::transport
