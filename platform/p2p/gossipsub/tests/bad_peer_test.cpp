// The gossip layer between real hosts on loopback, the misbehaving peer writing its own bytes
// on a "/meshsub/1.1.0" stream: a frame that is not a valid RPC costs that peer its stream (the
// node resets it) but not its connection, a frame over the largest size is skipped, and the node
// goes on serving every peer.

#include <gtest/gtest.h>

#include "platform/p2p/gossipsub/tests/gossip_hosts.hpp"
#include "platform/p2p/identity/varint.hpp"

namespace p2p::gossipsub::testing {
namespace {

// A subscription whose topic makes the RPC body exactly `body_size` bytes long (>= 16,394).
Rpc subscription_of_body_size(std::size_t body_size) {
  Rpc rpc{{{true, std::string(body_size - 10, 't')}}, {}, std::nullopt};
  EXPECT_EQ(encode_rpc(rpc).size(), body_size);
  return rpc;
}

Bytes frame_of(const Bytes& body) {
  Bytes frame;
  append_varint(frame, body.size());
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// Writes `bytes` on a fresh gossip stream; answers how the stream's reading ended: an error
// when the node reset it, std::nullopt when the node kept it open for `patience`.
Awaitable<std::optional<p2p::Error>> send_on_gossip_stream(Host& self, PeerId node, Bytes bytes,
                                                           std::chrono::seconds patience) {
  auto stream = co_await self.open_stream(node, std::string(kProtocolV11));
  if (!stream) {
    co_return stream.error();
  }
  (void)co_await (*stream)->write_all(bytes);
  std::array<std::uint8_t, 16> buffer{};
  auto read = co_await runtime::with_timeout(patience, (*stream)->read_some(buffer));
  if (!read) {
    co_return std::nullopt;
  }
  if (!*read) {
    co_return read->error();
  }
  co_return p2p::Error{p2p::ErrorKind::kIo, "the node wrote on the peer's gossip stream"};
}

TEST(BadGossipPeer, LosesItsStreamNotItsConnection) {
  struct Case {
    const char* name;
    Bytes sends;
  };
  const Case cases[] = {
      {"overlong varint as the frame length", Bytes(11, 0xff)},
      {"truncated varint inside the RPC", frame_of({0x0a, 0xff})},
      {"field length past the end of the frame", frame_of({0x0a, 0x10, 0x00})},
      {"subscriptions with a varint wire type", frame_of({0x08, 0x01})},
      {"unknown wire type", frame_of({0x0f, 0x00})},
      {"message without a topic", frame_of({0x12, 0x02, 0x12, 0x00})},
  };
  runtime::ThreadPool pool(3);
  auto node = make_gossip_host(pool).host;
  const Multiaddr address = listen_on_loopback(pool, *node);
  auto raw = make_host(pool);
  ASSERT_TRUE(run_blocking(pool, raw->connect(address)).has_value());
  const PeerId node_id = node->local_peer();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ended =
        run_blocking(pool, send_on_gossip_stream(*raw, node_id, c.sends, std::chrono::seconds(20)));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->kind, p2p::ErrorKind::kReset) << ended->text;
    EXPECT_TRUE(raw->is_connected(node_id));
  }

  // From the same peer on a new stream, a frame one byte over the largest size is skipped and one
  // of exactly the largest size after it still passes.
  const Rpc largest = subscription_of_body_size(65'536);
  Bytes skipped_then_largest = frame_rpc(subscription_of_body_size(65'537));
  const Bytes largest_frame = frame_rpc(largest);
  skipped_then_largest.insert(skipped_then_largest.end(), largest_frame.begin(),
                              largest_frame.end());
  auto kept = run_blocking(
      pool, send_on_gossip_stream(*raw, node_id, skipped_then_largest, std::chrono::seconds(1)));
  EXPECT_FALSE(kept.has_value()) << kept->text;
  auto subscribed = next_subscription(pool, *node);
  ASSERT_TRUE(subscribed.has_value());
  EXPECT_EQ(subscribed->peer, raw->local_peer().bytes());
  EXPECT_EQ(subscribed->topic, largest.subscriptions[0].topic);

  auto other = make_gossip_host(pool).host;
  ASSERT_TRUE(run_blocking(pool, other->connect(address)).has_value());
  subscribed = next_subscription(pool, *node);
  ASSERT_TRUE(subscribed.has_value());
  EXPECT_EQ(subscribed->peer, other->local_peer().bytes());
  EXPECT_EQ(subscribed->topic, kTopic);

  for (Host* host : {other.get(), raw.get(), node.get()}) {
    run_blocking(pool, host->stop());
  }
}

}  // namespace
}  // namespace p2p::gossipsub::testing
