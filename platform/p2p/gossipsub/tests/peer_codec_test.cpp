// The hand-written codec against the reference protobuf library: the same bytes for the same
// RPC, each side reading what the other wrote, and the signed bytes of a message.

#include <gtest/gtest.h>

#include "platform/p2p/gossipsub/peer/peer_rpc.hpp"

namespace p2p::gossipsub {
namespace {

TEST(PeerCodec, AgreesWithTheReferenceLibraryOnRandomRpcs) {
  std::mt19937_64 rng(20261215);
  for (int round = 0; round < 400; ++round) {
    const Rpc rpc = peer::random_rpc(rng);
    const Bytes ours = encode_rpc(rpc);
    std::string theirs;
    ASSERT_TRUE(peer::to_peer(rpc).SerializeToString(&theirs));
    ASSERT_EQ(std::string(ours.begin(), ours.end()), theirs) << "round " << round;

    peer_rpc::RPC parsed;
    ASSERT_TRUE(parsed.ParseFromArray(ours.data(), static_cast<int>(ours.size())));
    EXPECT_EQ(peer::from_peer(parsed), rpc) << "round " << round;
    auto decoded = decode_rpc(Bytes(theirs.begin(), theirs.end()));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
    EXPECT_EQ(*decoded, rpc) << "round " << round;

    for (const auto& message : rpc.publish) {
      peer_rpc::Message unsigned_copy = peer::to_peer(Rpc{{}, {message}, std::nullopt}).publish(0);
      unsigned_copy.clear_signature();
      unsigned_copy.clear_key();
      const Bytes payload = signing_payload(message);
      EXPECT_EQ(std::string(payload.begin(), payload.end()),
                std::string(kSignaturePrefix) + unsigned_copy.SerializeAsString());
    }
  }
}

}  // namespace
}  // namespace p2p::gossipsub
