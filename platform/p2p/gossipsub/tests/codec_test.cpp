// The RPC codec: hand-written protobuf bytes decode to the expected values, encoding round-trips,
// malformed frames are errors with their exact text, frames are found in any chunking.

#include <gtest/gtest.h>

#include "platform/p2p/gossipsub/config.hpp"
#include "platform/p2p/gossipsub/protocol.hpp"

namespace p2p::gossipsub {
namespace {

Bytes text(std::string_view s) {
  return {s.begin(), s.end()};
}

// A protobuf key is the field number times 8 plus the wire type: 0x0A is field 1 with a length,
// 0x78 is field 15 as a varint, 0x25 is field 4 as fixed32. Unknown fields therefore appear both
// inside a message and at the top level. The length bytes must be kept in step with any edit: the
// message counts 3 + 3 + 2 + 2 = 10 (0x0A), the control part 8 + 5 + 8 = 21 (0x15).
TEST(Codec, DecodesHandWrittenRpcAndSkipsUnknownFields) {
  const Bytes body = {
      0x0A, 0x05, 0x08, 0x01, 0x12, 0x01, 'a',         // subscribe to "a"
      0x12, 0x0A, 0x0A, 0x01, 0x07, 0x22, 0x01, 'a',   // message: from 07, topic "a",
      0x12, 0x00, 0x78, 0x05,                          //   empty data, unknown field 15
      0x1A, 0x15,                                      // control:
      0x0A, 0x06, 0x0A, 0x01, 'a',  0x12, 0x01, 0x09,  //   ihave a [09]
      0x1A, 0x03, 0x0A, 0x01, 'a',                     //   graft a
      0x22, 0x06, 0x0A, 0x01, 'a',  0x18, 0xAC, 0x02,  //   prune a, backoff 300
      0x25, 0x01, 0x02, 0x03, 0x04,                    // unknown fixed32 field 4
  };
  auto rpc = decode_rpc(body);
  ASSERT_TRUE(rpc.has_value()) << rpc.error().text;
  EXPECT_EQ(rpc->subscriptions, (std::vector<SubOpts>{{true, "a"}}));
  ASSERT_EQ(rpc->publish.size(), 1u);
  // Data sent with length zero decodes to present but empty bytes, while the fields not sent stay
  // std::nullopt.
  EXPECT_EQ(rpc->publish[0],
            (Message{Bytes{7}, Bytes{}, std::nullopt, "a", std::nullopt, std::nullopt}));
  ASSERT_TRUE(rpc->control.has_value());
  EXPECT_EQ(rpc->control->ihave, (std::vector<ControlIHave>{{"a", {Bytes{9}}}}));
  EXPECT_EQ(rpc->control->graft, (std::vector<ControlGraft>{{"a"}}));
  // The back-off bytes 0xAC 0x02 carry seven bits each, lowest first: 44 + 2 * 128 = 300.
  EXPECT_EQ(rpc->control->prune, (std::vector<ControlPrune>{{"a", {}, 300}}));
}

TEST(Codec, RoundTripsEveryField) {
  // The second message and the second prune leave their optional fields unset, so the round trip
  // also shows that absent values stay absent.
  const Rpc rpc{
      {{true, "Validators"}, {false, "old"}},
      {Message{text("author"), text("data"), Bytes(8, 1), "Validators", text("sig"), text("key")},
       Message{std::nullopt, std::nullopt, std::nullopt, "t", std::nullopt, std::nullopt}},
      ControlMessage{{{"Validators", {text("id1"), text("id2")}}},
                     {{{text("id3")}}},
                     {{"Validators"}},
                     {{"Validators", {text("peer")}, 60}, {"t", {}, std::nullopt}}}};
  auto decoded = decode_rpc(encode_rpc(rpc));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  EXPECT_EQ(*decoded, rpc);
  // StreamHandler charges its queue budgets by framed_size without building the frame, so the two
  // must agree.
  EXPECT_EQ(framed_size(rpc), frame_rpc(rpc).size());
}

struct MalformedCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  Bytes body;
  std::string_view text;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsAnErrorNamingTheFault) {
  auto rpc = decode_rpc(GetParam().body);
  ASSERT_FALSE(rpc.has_value());
  EXPECT_EQ(rpc.error().kind, ErrorKind::kMalformed);
  EXPECT_EQ(rpc.error().text, GetParam().text);
}

// Each body holds one fault. 0x80 promises another varint byte that never comes; {0x0A, 0x05,
// 0x08} announces five bytes and has one. Nine 0xFF bytes give 63 bits, so the 0x7F after them
// overflows 64. 0x0B is field 1 with wire type 3, 0x02 is field 0, and 0x09 needs eight bytes but
// gets one. In nested_fault the control part is complete, but the prune inside it claims five
// bytes with none left.
INSTANTIATE_TEST_SUITE_P(
    Codec, Malformed,
    ::testing::Values(
        MalformedCase{"key_cut_short", {0x80}, errors::kTruncatedVarint},
        MalformedCase{"length_cut_short", {0x0A}, errors::kTruncatedVarint},
        MalformedCase{"length_past_end", {0x0A, 0x05, 0x08}, errors::kTruncatedField},
        MalformedCase{"varint_over_64_bits",
                      {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
                      errors::kOverlongVarint},
        MalformedCase{"group_wire_type", {0x0B}, errors::kBadWireType},
        MalformedCase{"field_zero", {0x02, 0x00}, errors::kBadFieldNumber},
        MalformedCase{"publish_as_varint", {0x10, 0x01}, errors::kWrongWireType},
        MalformedCase{"fixed64_past_end", {0x09, 0x01}, errors::kTruncatedField},
        MalformedCase{"message_without_topic", {0x12, 0x02, 0x12, 0x00}, errors::kMissingTopic},
        MalformedCase{"nested_fault", {0x1A, 0x02, 0x22, 0x05}, errors::kTruncatedField},
        MalformedCase{"subscribe_flag_as_bytes", {0x0A, 0x02, 0x0A, 0x00}, errors::kWrongWireType}),
    [](const auto& test) { return std::string(test.param.name); });

// An oversized frame is skipped, in whichever chunks it comes, and the frames around it are kept.
TEST(FrameReader, FindsFramesInAnyChunkingAndSkipsOversizedOnes) {
  const Rpc first{{{true, "a"}}, {}, std::nullopt};
  // The topic alone exceeds the reader's limit of 64: the body is 100 bytes of topic plus 6 of
  // keys, lengths and flag.
  const Rpc oversized{{{true, std::string(100, 'o')}}, {}, std::nullopt};
  const Rpc second{{}, {}, ControlMessage{{}, {}, {{"b"}}, {}}};
  Bytes stream;
  for (const Rpc* rpc : {&first, &oversized, &second}) {
    const Bytes frame = frame_rpc(*rpc);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }

  // Single bytes split every frame; chunks of 7 cut across the frame borders, as the first frame
  // is 8 bytes long; the whole stream brings all three frames in one push.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    SCOPED_TRACE(chunk);
    FrameReader reader(64);
    std::vector<Rpc> got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      // The last chunk may be short: 123 bytes in chunks of 7 end with one of 4.
      reader.push(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)));
      // One push can complete several frames, so the reader is drained until it answers with an
      // empty optional, which means more bytes are needed and is not an error.
      while (true) {
        auto body = reader.next();
        ASSERT_TRUE(body.has_value());
        if (!*body) {
          break;
        }
        got.push_back(*decode_rpc(**body));
      }
    }
    EXPECT_EQ(got, (std::vector<Rpc>{first, second}));
    // The oversized frame counts once, however many chunks it was spread over.
    EXPECT_EQ(reader.skipped_frames(), 1U);
  }
}

TEST(MessageId, IsTheFirst16BytesOfTheDataDigest) {
  // SHA-256("abc") = ba7816bf 8f01cfea 414140de 5dae2223 b00361a3 96177a9c b410ff61 f20015ad
  const Bytes expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                          0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23};
  EXPECT_EQ(gossip_message_id(Message{text("a"), text("abc"), {}, "x", {}, {}}), expected);
  // Author, topic and the eight-byte field differ from the message above, yet the id is the same,
  // since only the data is hashed.
  EXPECT_EQ(gossip_message_id(Message{text("b"), text("abc"), Bytes(8), "y", {}, {}}), expected);
}

TEST(Config, DefaultsAreValidAndFaultsAreNamed) {
  EXPECT_TRUE(validate(Config{}).has_value());
  // Changes a fresh default config each time, so the error found comes from that one change.
  const auto fault = [](auto change) {
    Config config;
    change(config);
    auto checked = validate(config);
    return checked ? std::string() : checked.error().text;
  };
  EXPECT_EQ(fault([](Config& c) { c.mesh_n_low = 7; }), errors::kBadDegrees);
  EXPECT_EQ(fault([](Config& c) { c.mesh_n_high = 5; }), errors::kBadDegrees);
  EXPECT_EQ(fault([](Config& c) { c.history_gossip = 0; }), errors::kBadHistory);
  EXPECT_EQ(fault([](Config& c) { c.history_length = 2; }), errors::kBadHistory);
  EXPECT_EQ(fault([](Config& c) { c.explicit_peer_ticks = 0; }), errors::kBadTiming);
  EXPECT_EQ(fault([](Config& c) { c.message_id_fn = nullptr; }), errors::kNoMessageIdFn);
}

}  // namespace
}  // namespace p2p::gossipsub
