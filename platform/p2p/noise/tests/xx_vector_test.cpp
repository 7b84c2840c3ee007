// The XX state machine against the published Noise_XX_25519_ChaChaPoly_SHA256 test vector
// (cacophony): every handshake message, the handshake hash and the transport messages after
// the split must match byte for byte.

#include <gtest/gtest.h>

#include "platform/crypto/hex.hpp"
#include "platform/p2p/noise/xx_handshake_state.hpp"

namespace p2p::noise {
namespace {

// The result is dereferenced unchecked, so the input must be valid hex.
Bytes from_hex(std::string_view hex) {
  return *crypto::hex_decode(hex);
}

// One step of the transcript in hex: what the writer is given and the exact bytes it must produce.
struct VectorMessage {
  const char* payload;
  const char* ciphertext;
};

constexpr const char* kPrologue = "4a6f686e2047616c74";
constexpr const char* kInitStatic =
    "e61ef9919cde45dd5f82166404bd08e38bceb5dfdfded0a34c8df7ed542214d1";
constexpr const char* kInitEphemeral =
    "893e28b9dc6ca8d611ab664754b8ceb7bac5117349a4439a6b0569da977c464a";
constexpr const char* kRespStatic =
    "4a3acbfdb163dec651dfa3194dece676d437029c62a408b4c5ea9114246e4893";
constexpr const char* kRespEphemeral =
    "bbdb4cdbd309f1a1f2e1456967fe288cadd6f712d65dc7b7793d5e63da6b375b";
constexpr const char* kHandshakeHash =
    "c8e5f64e846193be2a834104c2a009868d6c9f3bd3c186299888b488b2f1f58e";
// Entries 0 to 2 are the handshake messages, 3 to 5 the transport messages. The first ciphertext
// ends with its payload unchanged, because no key exists yet. The second is 32 + 48 + 15 + 16 =
// 111 bytes: ephemeral key, encrypted static key with its tag, payload, payload tag.
constexpr VectorMessage kMessages[] = {
    {"4c756477696720766f6e204d69736573",
     "ca35def5ae56cec33dc2036731ab14896bc4c75dbb07a61f879f8e3afa4c79444c756477696720766f6e204d69"
     "736573"},
    {"4d757272617920526f746862617264",
     "95ebc60d2b1fa672c1f46a8aa265ef51bfe38e7ccb39ec5be34069f14480884381cbad1f276e038c48378ffce2"
     "b65285e08d6b68aaa3629a5a8639392490e5b9bd5269c2f1e4f488ed8831161f19b7815528f8982ffe09be9b5c"
     "412f8a0db50f8814c7194e83f23dbd8d162c9326ad"},
    {"462e20412e20486179656b",
     "c7195ffacac1307ff99046f219750fc47693e23c3cb08b89c2af808b444850a80ae475b9df0f169ae80a89be08"
     "65b57f58c9fea0d4ec82a286427402f113e4b6ae769a1d95941d49b25030"},
    {"4361726c204d656e676572", "96763ed773f8e47bb3712f0e29b3060ffc956ffc146cee53d5e1df"},
    {"4a65616e2d426170746973746520536179",
     "3e40f15f6f3a46ae446b253bf8b1d9ffb6ed9b174d272328ff91a7e2e5c79c07f5"},
    {"457567656e2042f6686d20766f6e2042617765726b",
     "eb3f3515110702e047a6c9da4478b6ead94873c11c0f2d710ddb3f09fce024b3a58502ae3f"},
};

// Rebuilds the pair from its private key on each call, so a test can give one to the state machine
// and take the expected public key from another.
DhKeyPair key(const char* hex) {
  return *DhKeyPair::from_private(from_hex(hex));
}

TEST(XxHandshakeVector, MatchesPublishedTranscript) {
  const Bytes prologue = from_hex(kPrologue);
  // Fixed ephemeral keys make the output reproducible. Both sides need the same prologue, since it
  // enters the handshake hash that the later tags cover.
  XxHandshakeState initiator(Role::kInitiator, key(kInitStatic), key(kInitEphemeral), prologue);
  XxHandshakeState responder(Role::kResponder, key(kRespStatic), key(kRespEphemeral), prologue);

  for (int i = 0; i < XxHandshakeState::kMessageCount; ++i) {
    // The initiator writes messages 0 and 2, the responder message 1.
    XxHandshakeState& writer = i % 2 == 0 ? initiator : responder;
    XxHandshakeState& reader = i % 2 == 0 ? responder : initiator;
    ASSERT_TRUE(writer.our_turn());
    Bytes message;
    ASSERT_TRUE(writer.write_message(from_hex(kMessages[i].payload), message));
    EXPECT_EQ(crypto::hex_encode(message), kMessages[i].ciphertext) << "message " << i;
    Bytes payload;
    // The reader gets the message just produced, which also moves its state on so that it can
    // write the next one.
    ASSERT_TRUE(reader.read_message(message, payload));
    EXPECT_EQ(crypto::hex_encode(payload), kMessages[i].payload);
  }
  ASSERT_TRUE(initiator.finished() && responder.finished());
  EXPECT_EQ(crypto::hex_encode(initiator.handshake_hash()), kHandshakeHash);
  EXPECT_EQ(crypto::hex_encode(responder.handshake_hash()), kHandshakeHash);
  // The initiator learned this key from message 1, the responder learned the other's from message
  // 2.
  EXPECT_EQ(*initiator.remote_static(), key(kRespStatic).public_key());
  EXPECT_EQ(*responder.remote_static(), key(kInitStatic).public_key());

  // Transport messages continue the alternation: the responder speaks first after the split.
  auto [initiator_send, initiator_receive] = initiator.split();
  // Each split returns (send, receive) from its own side's view, so one side's send cipher pairs
  // with the other's receive cipher.
  auto [responder_send, responder_receive] = responder.split();
  // The index carries on from the handshake, so parity still picks the speaker. Messages 3 and 5
  // use the responder's send cipher with nonces 0 and 1, message 4 the initiator's with nonce 0;
  // skipping one would break the later matches.
  for (std::size_t i = 3; i < std::size(kMessages); ++i) {
    const bool from_initiator = i % 2 == 0;
    CipherState& send = from_initiator ? initiator_send : responder_send;
    CipherState& receive = from_initiator ? responder_receive : initiator_receive;
    Bytes ciphertext;
    ASSERT_TRUE(send.encrypt_with_ad({}, from_hex(kMessages[i].payload), ciphertext));
    EXPECT_EQ(crypto::hex_encode(ciphertext), kMessages[i].ciphertext) << "message " << i;
    Bytes plaintext;
    ASSERT_TRUE(receive.decrypt_with_ad({}, ciphertext, plaintext));
    EXPECT_EQ(crypto::hex_encode(plaintext), kMessages[i].payload);
  }
}

TEST(XxHandshakeVector, RefusesLowOrderEphemeral) {
  XxHandshakeState responder(Role::kResponder, key(kRespStatic), key(kRespEphemeral), {});
  Bytes payload;
  // Reading message 0 performs no key agreement, so the point is accepted here and refused when
  // the reply computes ee.
  ASSERT_TRUE(responder.read_message(Bytes(32, 0), payload));  // the all-zero point
  Bytes message;
  auto written = responder.write_message({}, message);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, errors::kWeakDhResult);
}

TEST(XxHandshakeVector, RefusesMessagesOfWrongLength) {
  struct Case {
    std::size_t length;
    std::string_view error;
  };
  // One byte less than an ephemeral key, and one byte more than the largest Noise message.
  for (const Case& c : {Case{31, errors::kMessageTooShort}, Case{65536, errors::kMessageTooLong}}) {
    XxHandshakeState responder(Role::kResponder, key(kRespStatic), key(kRespEphemeral), {});
    Bytes payload;
    auto read = responder.read_message(Bytes(c.length, 9), payload);
    ASSERT_FALSE(read) << c.length;
    EXPECT_EQ(read.error().text, c.error);
  }
}

TEST(CipherStateLimits, RefusesTheReservedNonce) {
  CipherState cipher(Key{});
  // The first encryption uses the last permitted nonce and moves the counter to kMaxNonce, where
  // the second must be refused.
  cipher.set_nonce(CipherState::kMaxNonce - 1);
  Bytes out;
  ASSERT_TRUE(cipher.encrypt_with_ad({}, Bytes{1}, out));
  auto last = cipher.encrypt_with_ad({}, Bytes{2}, out);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().text, errors::kNonceExhausted);
  CipherState receiver(Key{});
  receiver.set_nonce(CipherState::kMaxNonce);
  Bytes plaintext;
  // The ciphertext is irrelevant here: the counter must be refused with its own error, not
  // reported as a failed decryption.
  auto opened = receiver.decrypt_with_ad({}, out, plaintext);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, errors::kNonceExhausted);
}

}  // namespace
}  // namespace p2p::noise
