#include "platform/p2p/transport/websocket_address.hpp"

#include <gtest/gtest.h>

namespace p2p::transport {
namespace {

TEST(WebSocketAddress, ParsesEveryHostForm) {
  const struct {
    const char* text;
    WebSocketAddress expected;
  } cases[] = {
      {"/ip4/127.0.0.1/tcp/4001/ws", {HostKind::kIp4, "127.0.0.1", 4001}},
      {"/ip6/::1/tcp/0/ws", {HostKind::kIp6, "::1", 0}},
      {"/dns/relay.example/tcp/65535/ws", {HostKind::kDns, "relay.example", 65535}},
      {"/dns4/relay.example/tcp/80/ws", {HostKind::kDns4, "relay.example", 80}},
      {"/dns6/relay.example/tcp/443/ws", {HostKind::kDns6, "relay.example", 443}},
      {"/dns4/relay.example/tcp/80/ws/p2p/12D3KooWExample", {HostKind::kDns4, "relay.example", 80}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_websocket_address(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
  EXPECT_EQ(to_multiaddr({HostKind::kDns6, "relay.example", 443}),
            "/dns6/relay.example/tcp/443/ws");
}

TEST(WebSocketAddress, RefusesEverythingElse) {
  for (const char* text : {
           "",
           "/",
           "ip4/127.0.0.1/tcp/1/ws",
           "/ip4/127.0.0.1/tcp/1",       // plain TCP belongs to the TCP transport
           "/dns4/relay.example/tcp/1",  // and is never resolved here
           "/ip4/127.0.0.1/tcp/1/wss",   // secure WebSocket is not served
           "/ip4/127.0.0.1/tcp/1/tls/ws",
           "/ip4/127.0.0.1/udp/1/ws",
           "/ip4/127.0.0.1/tcp/1/ws/",
           "/ip4/127.0.0.1/tcp/1/ws/p2p",
           "/ip4/127.0.0.1/tcp/1/ws/p2p/",
           "/ip4/127.0.0.1/tcp/1/ws/ipfs/x/y",
           "/ip4/256.0.0.1/tcp/1/ws",
           "/ip4/::1/tcp/1/ws",
           "/ip6/127.0.0.1/tcp/1/ws",
           "/dns4//tcp/1/ws",
           "/unix/x/tcp/1/ws",
           "/ip4/127.0.0.1/tcp/65536/ws",
           "/ip4/127.0.0.1/tcp/-1/ws",
           "/ip4/127.0.0.1/tcp/080/ws",
           "/ip4/127.0.0.1/tcp/x/ws",
       }) {
    EXPECT_FALSE(parse_websocket_address(text)) << text;
  }
}

}  // namespace
}  // namespace p2p::transport
