// The framing keeps every outbound frame within the largest transmit size, splitting
// big announcements without losing ids, and reports a broken inbound stream.

#include "platform/p2p/gossipsub/rpc_framing.hpp"

#include <gtest/gtest.h>

namespace p2p::gossipsub {
namespace {

// 200 ids of 16 bytes make 3200 bytes of ids for the announcement and again for the request, so
// with a limit of 1024 neither fits in one frame and both have to be split.
TEST(RpcFraming, SplitsOversizedControlWithoutLosingIds) {
  constexpr std::size_t kLimit = 1024;
  std::vector<Bytes> ids;
  for (std::uint8_t i = 0; i < 200; ++i) {
    ids.push_back(Bytes(16, i));
  }
  RpcFraming sender(kLimit);
  sender.queue(Rpc{{{true, "t"}}, {}, ControlMessage{{{"t", ids}}, {{ids}}, {{"t"}}, {}}});
  const Bytes stream = sender.take_outbound();
  // One call must hand over the whole queue, however many frames it takes.
  EXPECT_TRUE(sender.take_outbound().empty());

  FrameReader frames(kLimit);
  frames.push(stream);
  std::vector<Bytes> announced;
  std::vector<Bytes> wanted;
  std::size_t subscriptions = 0;
  std::size_t grafts = 0;
  while (true) {
    auto body = frames.next();
    ASSERT_TRUE(body.has_value()) << body.error().text;
    // Two levels of result: an error is a bad stream, while a success holding nothing means no
    // complete frame is left.
    if (!*body) {
      break;
    }
    EXPECT_LE((*body)->size(), kLimit);
    auto rpc = decode_rpc(**body);
    ASSERT_TRUE(rpc.has_value());
    subscriptions += rpc->subscriptions.size();
    if (rpc->control) {
      grafts += rpc->control->graft.size();
      for (const auto& ihave : rpc->control->ihave) {
        announced.insert(announced.end(), ihave.message_ids.begin(), ihave.message_ids.end());
      }
      for (const auto& iwant : rpc->control->iwant) {
        wanted.insert(wanted.end(), iwant.message_ids.begin(), iwant.message_ids.end());
      }
    }
  }
  // Comparing vectors checks the order as well: an id lost, repeated or moved across a frame
  // boundary fails here.
  EXPECT_EQ(announced, ids);
  EXPECT_EQ(wanted, ids);
  // Splitting must not copy the small parts into each frame, so these are counted over all frames.
  EXPECT_EQ(subscriptions, 1u);
  EXPECT_EQ(grafts, 1u);
}

TEST(RpcFraming, DecodesInboundAndReportsABrokenStream) {
  RpcFraming framing(65536);
  const Rpc rpc{{{true, "Validators"}}, {}, std::nullopt};
  Bytes frame = frame_rpc(rpc);
  const Bytes tail(frame.begin() + 3, frame.end());
  // Cuts the frame after three bytes, so the first call has to keep a partial frame and the second
  // has to complete it.
  frame.resize(3);
  auto none = framing.on_inbound_bytes(frame);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto one = framing.on_inbound_bytes(tail);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(*one, std::vector<Rpc>{rpc});

  // The length prefix says two bytes and two bytes follow, so the frame is complete and the error
  // has to come from decoding its body.
  auto broken = framing.on_inbound_bytes(Bytes{0x02, 0x0B, 0x00});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, ErrorKind::kMalformed);
}

}  // namespace
}  // namespace p2p::gossipsub
