// Ed25519 signing: what a real identity signs verifies, and every way a message can misstate its
// author or its key is refused.

#include "platform/p2p/gossipsub/signing.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/p2p/identity/peer_id.hpp"

namespace p2p::gossipsub {
namespace {

// The fixed seed gives the same key and peer id on each run, and the static builds the key once,
// on first use.
const Keypair& alice() {
  static const Keypair key = *Keypair::from_seed(Bytes(32, 1));
  return key;
}

// Another seed gives a second identity: the wrong author in the cases below, and the other router
// in the last test.
const Keypair& mallory() {
  static const Keypair key = *Keypair::from_seed(Bytes(32, 2));
  return key;
}

Bytes peer_bytes(const Keypair& key) {
  return PeerId::from_public_key(key.public_key()).bytes();
}

// Signs while the signature and key fields are still unset. A test that then changes a signed
// field leaves the old signature in place, which is how most refused cases arise.
Message signed_by(const Keypair& key) {
  Message message{peer_bytes(key), Bytes{'b', 'l', 'o', 'c', 'k'},
                  Bytes(8, 3),     "Validators",
                  std::nullopt,    std::nullopt};
  message.signature = author_for(key).sign(signing_payload(message));
  return message;
}

// `change` runs on a message that alice has already signed. `name` becomes part of the test's
// name, so it may hold only letters, digits and underscores, and must be unique.
struct SigningCase {
  const char* name;
  std::function<void(Message&)> change;
  bool valid;
};

class Signing : public ::testing::TestWithParam<SigningCase> {};

TEST_P(Signing, ChecksAuthorKeyAndSignature) {
  Message message = signed_by(alice());
  GetParam().change(message);
  // The payload is built again from the changed message, as a receiver would do it, so the old
  // signature is checked against the new bytes.
  EXPECT_EQ(check_signature(message, signing_payload(message)), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Ed25519, Signing,
    ::testing::Values(
        SigningCase{"as_signed", [](Message&) {}, true},
        SigningCase{"with_its_own_key_carried",
                    [](Message& m) { m.key = alice().public_key().to_protobuf(); }, true},
        SigningCase{"data_changed", [](Message& m) { m.data->push_back('!'); }, false},
        SigningCase{"topic_changed", [](Message& m) { m.topic = "Other"; }, false},
        SigningCase{"claims_another_author", [](Message& m) { m.from = peer_bytes(mallory()); },
                    false},
        SigningCase{"carries_a_key_of_another_peer",
                    [](Message& m) { m.key = mallory().public_key().to_protobuf(); }, false},
        SigningCase{"key_not_protobuf",
                    [](Message& m) {
                      // The key is not part of the signed payload, so the signature still matches
                      // here. Only the check of the key itself can refuse this message, and the
                      // same holds for the case with another peer's key.
                      m.key = Bytes{1, 2, 3};
                    },
                    false},
        SigningCase{"author_not_a_peer_id",
                    [](Message& m) {
                      m.from = Bytes{0xFF, 0x01};
                    },
                    false},
        SigningCase{"signature_cut", [](Message& m) { m.signature->pop_back(); }, false},
        SigningCase{"no_signature", [](Message& m) { m.signature.reset(); }, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Runs real signatures through two routers, with the test standing in for the network: a is
// alice's router and b is mallory's.
TEST(Signing, RoutersWithRealIdentitiesDeliverEachOthersMessages) {
  const Instant start{};
  Router a(Config{}, author_for(alice()), check_signature, 1, start);
  Router b(Config{}, author_for(mallory()), check_signature, 2, start);
  a.on_peer_connected(peer_bytes(mallory()));
  b.on_peer_connected(peer_bytes(alice()));
  // Nothing carries subscriptions between the two, so each router is told of the other's by hand.
  // Without this, a would know of no peer on the topic to send the message to.
  b.on_rpc(peer_bytes(alice()), Rpc{{{true, "Validators"}}, {}, std::nullopt}, start);
  b.subscribe("Validators", start);
  a.subscribe("Validators", start);
  a.on_rpc(peer_bytes(mallory()), Rpc{{{true, "Validators"}}, {}, std::nullopt}, start);

  ASSERT_TRUE(a.publish("Validators", Bytes{'h', 'i'}, start).has_value());
  std::optional<MessageReceived> got;
  while (auto action = a.poll()) {
    if (auto* send = std::get_if<SendRpc>(&*action)) {
      // There is only one other router, so each RPC goes to b without a look at its target.
      // Encoding and decoding it first shows that the signature also survives the wire form.
      b.on_rpc(peer_bytes(alice()), *decode_rpc(encode_rpc(send->rpc)), start);
    }
  }
  // b is polled only now, and its own RPCs are dropped, since the test needs just the delivered
  // message.
  while (auto action = b.poll()) {
    if (auto* event = std::get_if<Event>(&*action)) {
      if (auto* message = std::get_if<MessageReceived>(event)) {
        got = *message;
      }
    }
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->data, (Bytes{'h', 'i'}));
  EXPECT_EQ(got->source, peer_bytes(alice()));
}

}  // namespace
}  // namespace p2p::gossipsub
