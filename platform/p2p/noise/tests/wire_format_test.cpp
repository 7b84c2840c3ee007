// Identity keys, peer ids and the handshake payload against published libp2p values, and the
// payload parser's tolerance of fields it does not know.

#include <gtest/gtest.h>

#include "platform/crypto/hex.hpp"
#include "platform/p2p/noise/handshake_payload.hpp"
#include "platform/p2p/noise/identity_key.hpp"
#include "platform/p2p/noise/protobuf_wire.hpp"

namespace p2p::noise {
namespace {

Bytes from_hex(std::string_view hex) {
  return *crypto::hex_decode(hex);
}
std::string to_hex(ByteView bytes) {
  return crypto::hex_encode(bytes);
}

TEST(IdentityKey, MatchesThePublishedEd25519PeerId) {
  const auto pair = IdentityKeyPair::from_seed(
      from_hex("7e0830617c4a7de83925dfb2694556b12936c477a0e1feb2e148ec9da60fee7d"));
  ASSERT_TRUE(pair);
  const Bytes encoded = encode_public_key(pair->public_key());
  EXPECT_EQ(to_hex(encoded),
            "080112201ed1e8fae2c4a144b8be8fd4b47bf3d3b34b871c3cacf6010f0e42d474fce27e");
  EXPECT_EQ(peer_id_text(pair->public_key()),
            "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq");
  auto decoded = decode_public_key(encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, pair->public_key());
}

TEST(IdentityKey, SignaturesVerifyOnlyForTheirKeyAndMessage) {
  const auto pair = *IdentityKeyPair::from_seed(Bytes(32, 5));
  const auto other = *IdentityKeyPair::from_seed(Bytes(32, 6));
  const Bytes message{1, 2, 3};
  const auto signature = *pair.sign(message);
  EXPECT_TRUE(verify_signature(pair.public_key(), message, signature));
  EXPECT_FALSE(verify_signature(other.public_key(), message, signature));
  EXPECT_FALSE(verify_signature(pair.public_key(), Bytes{1, 2, 4}, signature));
  EXPECT_FALSE(verify_signature(pair.public_key(), message, ByteView(signature).first(63)));
}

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
    ASSERT_FALSE(decoded) << to_hex(bytes);
    EXPECT_EQ(decoded.error().text, errors::kMalformedPayload);
  }
}

}  // namespace
}  // namespace p2p::noise
