// The libp2p handshake driver: two real sides in memory, and a scripted remote that sends
// payloads a well-behaved peer never would, to show each identity check fails as it should.

#include "platform/p2p/noise/handshake.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/p2p/identity/errors.hpp"
#include "platform/p2p/noise/handshake_payload.hpp"
#include "platform/p2p/noise/protobuf_wire.hpp"
#include "platform/p2p/noise/tests/test_keys.hpp"

namespace p2p::noise {
namespace {

using testing::identity;

PeerId peer_of(const Keypair& key) {
  return PeerId::from_public_key(key.public_key());
}

// Moves bytes between the two sides until neither has anything to send, `chunk` bytes at a
// time. Returns the first failure of either side.
std::expected<void, Error> run(Handshake& initiator, Handshake& responder, std::size_t chunk) {
  // The handshake has three messages, so it ends in the second round: the initiator sends the
  // first and third, the responder the second. The remaining rounds find nothing to send.
  for (int round = 0; round < 4; ++round) {
    for (auto [from, to] : {std::pair{&initiator, &responder}, std::pair{&responder, &initiator}}) {
      const Bytes wire = from->take_outgoing();
      for (std::size_t at = 0; at < wire.size(); at += chunk) {
        auto fed = to->receive(ByteView(wire).subspan(at, std::min(chunk, wire.size() - at)));
        if (!fed) {
          return fed;
        }
      }
    }
  }
  return {};
}

TEST(Handshake, BothSidesLearnEachOthersPeerIdAndTalk) {
  const Keypair alice = identity(1);
  const Keypair bob = identity(2);
  // Chunks of 1 and 5 bytes split frame headers and bodies across calls to receive(), so partial
  // input is covered too.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
    auto initiator = Handshake::initiator(
        alice, {.expected_peer = peer_of(bob), .stream_muxers = {"/yamux/1.0.0"}});
    auto responder = Handshake::responder(bob);
    ASSERT_TRUE(initiator && responder);
    ASSERT_TRUE(run(*initiator, *responder, chunk));
    ASSERT_TRUE(initiator->complete() && responder->complete()) << chunk;

    auto alice_channel = std::move(*initiator).into_channel();
    auto bob_channel = std::move(*responder).into_channel();
    ASSERT_TRUE(alice_channel && bob_channel);
    EXPECT_EQ(alice_channel->remote().peer_id, peer_of(bob));
    EXPECT_EQ(bob_channel->remote().peer_id, peer_of(alice));
    EXPECT_EQ(bob_channel->remote().stream_muxers, std::vector<std::string>{"/yamux/1.0.0"});
    // Only the initiator offered multiplexers; the responder was made with default options, so its
    // list must arrive empty.
    EXPECT_TRUE(alice_channel->remote().stream_muxers.empty());

    // Sealing in both directions shows that each side's sending cipher matches the other's
    // receiving one. With the pair from split() swapped on one side, open() would fail.
    for (auto [from, to] :
         {std::pair{&*alice_channel, &*bob_channel}, std::pair{&*bob_channel, &*alice_channel}}) {
      Bytes wire, plaintext;
      ASSERT_TRUE(from->seal(Bytes{'h', 'i'}, wire));
      ASSERT_TRUE(to->open(wire, plaintext));
      EXPECT_EQ(plaintext, (Bytes{'h', 'i'}));
    }
  }
}

// Steps through the handshake by hand instead of using run(), so that the third message and a
// transport frame can be joined in one buffer.
TEST(Handshake, DataSentRightBehindTheLastMessageReachesTheChannel) {
  auto initiator = Handshake::initiator(identity(1));
  auto responder = Handshake::responder(identity(2));
  ASSERT_TRUE(initiator && responder);
  ASSERT_TRUE(responder->receive(initiator->take_outgoing()));
  ASSERT_TRUE(initiator->receive(responder->take_outgoing()));
  ASSERT_TRUE(initiator->complete());
  // Taken before into_channel() consumes the handshake; seal() then appends its frame behind this
  // message.
  Bytes wire = initiator->take_outgoing();
  auto alice = std::move(*initiator).into_channel();
  ASSERT_TRUE(alice && alice->seal(Bytes{7, 7, 7}, wire));

  ASSERT_TRUE(responder->receive(wire));  // the last handshake message and data in one read
  auto bob = std::move(*responder).into_channel();
  Bytes plaintext;
  // No new bytes are passed: the frame must come from what the responder kept over from its last
  // receive().
  ASSERT_TRUE(bob && bob->open({}, plaintext));
  EXPECT_EQ(plaintext, (Bytes{7, 7, 7}));
}

// The initiator has exchanged no message yet, so there are no transport keys to build a channel
// from.
TEST(Handshake, ChannelBeforeCompletionIsRefused) {
  auto initiator = Handshake::initiator(identity(1));
  ASSERT_TRUE(initiator);
  auto channel = std::move(*initiator).into_channel();
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().text, errors::kHandshakeIncomplete);
}

// A remote driven by hand: its identity payload (given its Noise static key) is whatever the
// case builds.
using PayloadMaker = std::function<Bytes(const Key& noise_static)>;

// Builds a payload that claims the identity of `named` but is signed by `signer`. Passing the same
// key twice gives an honest payload; different keys give a signature that doesn't belong to the
// claimed identity.
Bytes signed_by(const Keypair& signer, const Keypair& named, const Key& noise_static) {
  Bytes message(kStaticKeySignaturePrefix.begin(), kStaticKeySignaturePrefix.end());
  message.insert(message.end(), noise_static.begin(), noise_static.end());
  const auto signature = signer.sign(message);
  return encode_payload(
      {named.public_key().to_protobuf(), Bytes(signature.begin(), signature.end()), {}});
}

// Builds a PublicKey message with any type and key length, which a real Keypair would not produce.
// The key bytes are filler, since the cases that use it must fail before the key matters.
Bytes public_key_message(std::uint64_t type, std::size_t length) {
  Bytes out;
  protobuf::append_varint_field(1, type, out);
  protobuf::append_bytes_field(2, Bytes(length, 3), out);
  return out;
}

// Runs the scripted remote in `remote_role` against a real side; returns the real side's
// failure, if any.
std::expected<void, Error> against_scripted(Role remote_role, const PayloadMaker& make_payload,
                                            HandshakeOptions options = {}) {
  // The real side takes the role opposite to the scripted one.
  const Keypair local = identity(1);
  auto real = remote_role == Role::kResponder ? Handshake::initiator(local, std::move(options))
                                              : Handshake::responder(local, std::move(options));
  DhKeyPair noise_static = *DhKeyPair::generate();
  const Key static_public = noise_static.public_key();
  // The scripted side works one layer below Handshake, on the bare XX state, so it can encrypt any
  // payload correctly. What the real side then refuses is the payload, not the encryption.
  XxHandshakeState scripted(remote_role, noise_static, *DhKeyPair::generate(), {});
  FrameDecoder from_real;
  while (!scripted.finished()) {
    if (scripted.our_turn()) {
      Bytes message, wire;
      // The first XX message goes out before there are any keys, so it carries no identity. An
      // initiator has no remote static key until it has read the second message, which tells its
      // first turn from its second.
      const bool first = remote_role == Role::kInitiator && !scripted.remote_static();
      EXPECT_TRUE(scripted.write_message(first ? Bytes{} : make_payload(static_public), message));
      append_frame(message, wire);
      // The real side checks the identity while receiving, so a rejected payload ends the run here
      // with the error the case expects.
      auto fed = real->receive(wire);
      if (!fed) {
        return fed;
      }
    } else {
      from_real.feed(real->take_outgoing());
      // The real side answers with one framed message per turn, so a single next_frame() is
      // enough.
      auto frame = from_real.next_frame();
      Bytes payload;
      EXPECT_TRUE(frame && scripted.read_message(*frame, payload));
    }
  }
  EXPECT_TRUE(real->complete());
  return {};
}

TEST(Handshake, RemoteIdentityChecks) {
  const Keypair remote = identity(2);
  const Keypair stranger = identity(3);
  struct Case {
    const char* name;
    PayloadMaker payload;
    std::optional<PeerId> expected_peer;
    std::optional<std::string_view> error;  // nullopt: the handshake succeeds
  };
  // The stranger in the case of someone else than expected signs correctly for its own key, so
  // only the comparison with expected_peer can refuse it. The bad signature cases leave
  // expected_peer unset, so that comparison can't be what fails.
  const Case cases[] = {
      {"honest", [&](const Key& s) { return signed_by(remote, remote, s); }, peer_of(remote),
       std::nullopt},
      {"signed by another key", [&](const Key& s) { return signed_by(stranger, remote, s); },
       std::nullopt, errors::kBadSignature},
      {"signature of another static key",
       [&](const Key&) { return signed_by(remote, remote, DhKeyPair::generate()->public_key()); },
       std::nullopt, errors::kBadSignature},
      {"someone else than expected", [&](const Key& s) { return signed_by(stranger, stranger, s); },
       peer_of(remote), errors::kPeerIdMismatch},
      {"no signature",
       [&](const Key&) {
         return encode_payload({remote.public_key().to_protobuf(), {}, {}});
       },
       std::nullopt, errors::kMissingIdentity},
      {"RSA key",
       [&](const Key&) {
         // The length is right for Ed25519, so only the type 0 can be the reason for the refusal.
         return encode_payload({public_key_message(0, 32), Bytes(64, 1), {}});
       },
       std::nullopt, identity_errors::kUnsupportedKeyType},
      {"short Ed25519 key",
       [&](const Key&) {
         // Here the type is right and the key is one byte short of 32.
         return encode_payload({public_key_message(1, 31), Bytes(64, 1), {}});
       },
       std::nullopt, identity_errors::kBadKeyLength},
      {"not protobuf",
       [&](const Key&) {
         // 0a opens field 1 as a byte field, 05 announces five bytes, and only one follows.
         return Bytes{0x0a, 0x05, 1};
       },
       std::nullopt, errors::kMalformedPayload},
  };
  // The identity reaches a real initiator in the second message and a real responder in the third,
  // so both roles are needed to cover both places where it is checked.
  for (const Role role : {Role::kResponder, Role::kInitiator}) {
    for (const Case& c : cases) {
      auto outcome = against_scripted(role, c.payload,
                                      {.expected_peer = c.expected_peer, .stream_muxers = {}});
      if (!c.error) {
        // The streamed text is evaluated only when the expectation fails, so error() is not called
        // on a success.
        EXPECT_TRUE(outcome) << c.name << ": " << outcome.error().text;
      } else {
        ASSERT_FALSE(outcome) << c.name;
        // Comparing the exact text shows which check refused the payload, not merely that one did.
        EXPECT_EQ(outcome.error().text, *c.error) << c.name;
      }
    }
  }
}

TEST(Handshake, DamagedHandshakeMessagesFail) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;  // applied to the responder's framed second message
    std::string_view error;
  };
  // The second message starts with a 2-byte frame header, a 32-byte ephemeral key and the 48-byte
  // encrypted static key. Offset 60 is byte 58 of the message, inside the encrypted static key, so
  // its tag no longer matches.
  const Case cases[] = {
      {"flipped ciphertext byte", [](Bytes& wire) { wire[60] ^= 1; }, errors::kDecryptFailed},
      {"cut below its keys",
       [](Bytes& wire) {
         // The header is rewritten to 50 along with the cut. With the old length the decoder would
         // wait for more bytes and receive() would report no failure. 50 is less than the 80 bytes
         // the two keys take.
         wire.resize(2 + 50);
         wire[0] = 0;
         wire[1] = 50;
       },
       errors::kMessageTooShort},
  };
  for (const Case& c : cases) {
    auto initiator = Handshake::initiator(identity(1));
    auto responder = Handshake::responder(identity(2));
    ASSERT_TRUE(responder->receive(initiator->take_outgoing()));
    Bytes wire = responder->take_outgoing();
    c.damage(wire);
    auto fed = initiator->receive(wire);
    ASSERT_FALSE(fed) << c.name;
    EXPECT_EQ(fed.error().text, c.error) << c.name;
  }
}

}  // namespace
}  // namespace p2p::noise
