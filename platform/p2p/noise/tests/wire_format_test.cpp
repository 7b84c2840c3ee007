// The handshake payload's protobuf form: round trip, tolerance of fields this side does not
// know, and refusal of broken input.

#include <gtest/gtest.h>

#include "platform/crypto/hex.hpp"
#include "platform/p2p/noise/handshake_payload.hpp"
#include "platform/p2p/noise/protobuf_wire.hpp"

namespace p2p::noise {
namespace {

TEST(HandshakePayload, RoundTripsAndSkipsUnknownFields) {
  const HandshakePayload payload{Bytes{8, 1}, Bytes(64, 9), {"/yamux/1.0.0", "/mplex/6.7.0"}};
  Bytes encoded = encode_payload(payload);
  // A field this side does not know (3, the old "data"), a varint field and a fixed32 field.
  protobuf::append_bytes_field(3, Bytes{1, 2, 3}, encoded);
  protobuf::append_varint_field(9, 300, encoded);
  encoded.insert(encoded.end(), {0x55, 1, 2, 3, 4});
  auto decoded = decode_payload(encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->identity_key, payload.identity_key);
  EXPECT_EQ(decoded->identity_sig, payload.identity_sig);
  EXPECT_EQ(decoded->stream_muxers, payload.stream_muxers);
}

TEST(HandshakePayload, RejectsBrokenProtobuf) {
  const Bytes cases[] = {
      {0x0a},                                                              // length missing
      {0x0a, 0x02, 0x01},                                                  // length past the end
      {0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // varint too long
      {0x0b},                                                              // wire type 3 (groups)
      {0x00, 0x01},                                                        // field number 0
      {0x22, 0x02, 0x12, 0x05},                                            // extensions cut short
  };
  for (const Bytes& bytes : cases) {
    auto decoded = decode_payload(bytes);
    ASSERT_FALSE(decoded) << crypto::hex_encode(bytes);
    EXPECT_EQ(decoded.error().text, errors::kMalformedPayload);
  }
}

}  // namespace
}  // namespace p2p::noise
