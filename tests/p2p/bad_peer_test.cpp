/*
 * Plays raw TCP clients that break connection negotiation at different stages against one
 * listening host, then connects a proper host to it. Each case writes its bytes, closes or stalls,
 * and waits for the host's error event before the next begins, so an event belongs to the case
 * that caused it.
 */
#include <gtest/gtest.h>

#include "platform/p2p/multistream/message.hpp"
#include "platform/p2p/ping/testing/host_fixture.hpp"
#include "platform/p2p/transport/tcp_transport.hpp"

namespace p2p {
namespace {

using namespace p2p::testing;

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Each misbehaving peer ends its own connection with a clear error; the host goes on serving.
TEST(BadPeer, ConnectionEndsWithAnErrorAndTheHostServesOthers) {
  using multistream::encode_message;
  const auto header = encode_message(multistream::kProtocolHeader);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> sends;
    bool then_close;  // false: stall with the connection open
  };
  // A varint length with no body after it: 0x7f + (0x7f << 7) = 127 + 16256 = 16383.
  std::vector<std::uint8_t> oversized = {0xff, 0x7f};  // 16383-byte message
  // Noise frames start with a two-byte big-endian length: {0x00, 0x20} promises 32 bytes but one
  // follows, while {0x00, 0x04} is complete and only its content is bad.
  const Case cases[] = {
      {"not multistream at all", {'G', 'E', 'T', ' ', '/', '\r', '\n'}, true},
      {"oversized multistream message", join({header, oversized}), false},
      {"drops mid-negotiation", header, true},
      {"drops mid-handshake", join({header, encode_message("/noise"), {0x00, 0x20, 0x01}}), true},
      {"bad Noise frame", join({header, encode_message("/noise"), {0x00, 0x04, 1, 2, 3, 4}}),
       false},
      {"stalls mid-negotiation", header, false},
  };
  runtime::ThreadPool pool(3);
  // The short limit is what ends a peer that stalls with its connection open.
  auto host = make_host(pool, negotiating_within(std::chrono::seconds(1)));
  const Multiaddr address = listen_on_loopback(pool, *host);
  TcpTransport tcp(pool.executor());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = run_blocking(pool, tcp.dial(address.without_peer_id()));
    ASSERT_TRUE(raw.has_value());
    run_blocking(pool, (*raw)->write_all(c.sends));
    if (c.then_close) {
      run_blocking(pool, (*raw)->close());
    }
    auto failure = next_event_of<IncomingConnectionError>(pool, *host);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->error.text.empty());
    // Stalled peers close only here, after the host has reported them.
    run_blocking(pool, (*raw)->close());
  }
  auto good = make_host(pool);
  auto peer = run_blocking(pool, good->connect(address));
  ASSERT_TRUE(peer.has_value()) << peer.error().text;
  run_blocking(pool, good->stop());
  run_blocking(pool, host->stop());
}

}  // namespace
}  // namespace p2p
