// Strict validation: only messages that carry their author, an 8-byte sequence number and a
// valid signature over the prefixed encoding are delivered or forwarded.

#include <gtest/gtest.h>

#include <functional>

#include "platform/p2p/gossipsub/tests/sim_network.hpp"

namespace p2p::gossipsub::testing {
namespace {

// The sequence number is fixed at 1, so the same author and data give an identical message each
// time. A forgery made from it therefore shares author and number with the genuine one unless its
// case changes them.
Message signed_message(const PeerKey& author, std::string_view data) {
  Message message{author,       bytes_of(data), Bytes{0, 0, 0, 0, 0, 0, 0, 1}, std::string(kTopic),
                  std::nullopt, std::nullopt};
  message.signature = fake_signature(author, signing_payload(message));
  return message;
}

// `forge` gets a correctly signed message. Cases about something other than the signature sign
// again after their change, so that a bad signature cannot be what gets them refused.
struct ForgeryCase {
  const char* name;
  std::function<void(Message&)> forge;
};

class Forgery : public ::testing::TestWithParam<ForgeryCase> {};

// Node 0 receives from node 1 a message by author peer 9; node 2 would get it forwarded.
TEST_P(Forgery, IsDroppedAndDoesNotShadowTheGenuineMessage) {
  // The author, peer-9, is not one of the three nodes, so they know it only from the message.
  SimNetwork net(3, Config{});
  net.connect_all();
  net.subscribe_all(std::string(kTopic));
  // One tick five seconds on, with its outputs delivered, lets the routers do their periodic work
  // before the forgery arrives.
  net.advance(std::chrono::milliseconds(5000));

  Message forged = signed_message(peer_key(9), "payload");
  GetParam().forge(forged);
  // Handed straight to node 0 in node 1's name. Node 1 itself never sees it, so whatever reaches
  // node 2 must come from node 0's forwarding.
  net.node(0).on_rpc(peer_key(1), Rpc{{}, {forged}, std::nullopt}, net.now());
  net.run();
  EXPECT_TRUE(net.received(0).empty());
  EXPECT_TRUE(net.received(2).empty());

  // Had node 0 remembered the forgery's id when refusing it, the genuine message would now be
  // dropped as a duplicate. It also shows that node 1 is still listened to after one bad message.
  net.node(0).on_rpc(peer_key(1), Rpc{{}, {signed_message(peer_key(9), "payload")}, std::nullopt},
                     net.now());
  net.run();
  // Exactly one each: a copy that arrives by a second path must not be delivered again.
  EXPECT_EQ(net.received(0).size(), 1u);
  EXPECT_EQ(net.received(2).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Strict, Forgery,
    ::testing::Values(ForgeryCase{"unsigned", [](Message& m) { m.signature.reset(); }},
                      ForgeryCase{"signed_by_another_author",
                                  [](Message& m) {
                                    // The payload is right but the signature begins with peer-8,
                                    // while the check builds the one peer-9 would make.
                                    m.signature = fake_signature(peer_key(8), signing_payload(m));
                                  }},
                      ForgeryCase{"data_changed_after_signing",
                                  [](Message& m) { m.data->push_back('!'); }},
                      ForgeryCase{"author_replaced", [](Message& m) { m.from = peer_key(8); }},
                      ForgeryCase{"no_author", [](Message& m) { m.from.reset(); }},
                      ForgeryCase{"no_seqno",
                                  [](Message& m) {
                                    // Signed again without the number, so the signature holds and
                                    // only the missing number can be the reason for refusal.
                                    m.seqno.reset();
                                    m.signature = fake_signature(*m.from, signing_payload(m));
                                  }},
                      ForgeryCase{"short_seqno",
                                  [](Message& m) {
                                    // The same with one byte where strict validation wants eight.
                                    m.seqno = Bytes{1};
                                    m.signature = fake_signature(*m.from, signing_payload(m));
                                  }},
                      ForgeryCase{"signature_over_unprefixed_bytes",
                                  [](Message& m) {
                                    // Right author and right fields, but the signature leaves the
                                    // prefix out. This fails only if the receiver puts the prefix
                                    // into the bytes it checks.
                                    const Bytes payload = signing_payload(m);
                                    m.signature = fake_signature(
                                        *m.from,
                                        std::span(payload).subspan(kSignaturePrefix.size()));
                                  }},
                      ForgeryCase{"claims_to_be_from_the_receiver",
                                  [](Message& m) {
                                    // peer-0 is the receiving node, and the signature is valid for
                                    // it. Only a rule against messages that return under the
                                    // receiver's own name can refuse this one.
                                    m.from = peer_key(0);
                                    m.signature = fake_signature(*m.from, signing_payload(m));
                                  }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SigningPayload, IsThePrefixAndTheMessageWithoutSignatureAndKey) {
  const Message message{Bytes{0xAA}, Bytes{'h', 'i'}, Bytes{0x01}, "t", Bytes{0xEE}, Bytes{0xCC}};
  const std::string prefix(kSignaturePrefix);
  Bytes expected(prefix.begin(), prefix.end());
  // Protobuf fields in number order, each a tag, a length and the bytes: 0x12 is field 2 with a
  // length (2 * 8 + 2), then 0x02 for the two bytes of "hi". The signature 0xEE and the key 0xCC
  // must not appear.
  const Bytes fields = {0x0A, 0x01, 0xAA, 0x12, 0x02, 'h', 'i', 0x1A, 0x01, 0x01, 0x22, 0x01, 't'};
  expected.insert(expected.end(), fields.begin(), fields.end());
  EXPECT_EQ(signing_payload(message), expected);
}

// Permissive mode lets a signature be absent, but one that is present still has to be right.
TEST(Permissive, AcceptsUnsignedButStillChecksSignatures) {
  Config config;
  config.validation_mode = ValidationMode::kPermissive;
  SimNetwork net(2, config);
  net.connect_all();
  net.subscribe_all(std::string(kTopic));

  Message bad = signed_message(peer_key(9), "bad");
  bad.data->push_back('!');
  // Author, sequence number, signature and key are all left out; only data and topic remain.
  const Message unsigned_message{std::nullopt,        bytes_of("plain"), std::nullopt,
                                 std::string(kTopic), std::nullopt,      std::nullopt};
  // Both travel in one RPC with the bad one first, so refusing it must not take the rest of the
  // RPC along.
  net.node(0).on_rpc(peer_key(1), Rpc{{}, {bad, unsigned_message}, std::nullopt}, net.now());
  net.run();
  // An ASSERT, because the lines below index the first element.
  ASSERT_EQ(net.received(0).size(), 1u);
  EXPECT_EQ(net.received(0)[0].data, bytes_of("plain"));
  EXPECT_FALSE(net.received(0)[0].source.has_value());
}

}  // namespace
}  // namespace p2p::gossipsub::testing
