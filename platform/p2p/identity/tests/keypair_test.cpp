/*
 * Tests signing, key generation and the protobuf key form. A fixed RFC 8032 seed makes the
 * signature and the encoded key predictable, so refusals can be provoked by changing single bytes
 * of a good encoding. Each refusal is checked for both its kind and its text.
 */
#include "platform/p2p/identity/keypair.hpp"

#include <gtest/gtest.h>

#include <array>

#include "platform/p2p/identity/errors.hpp"

namespace p2p {
namespace {

// RFC 8032 section 7.1, test 1 (empty message).
constexpr std::array<std::uint8_t, 32> kSeed = {
    0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
    0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
constexpr std::array<std::uint8_t, 64> kSignature = {
    0xe5, 0x56, 0x43, 0x00, 0xc3, 0x60, 0xac, 0x72, 0x90, 0x86, 0xe2, 0xcc, 0x80, 0x6e, 0x82, 0x8a,
    0x84, 0x87, 0x7f, 0x1e, 0xb8, 0xe5, 0xd9, 0x74, 0xd8, 0x73, 0xe0, 0x65, 0x22, 0x49, 0x01, 0x55,
    0x5f, 0xb8, 0x82, 0x15, 0x90, 0xa3, 0x3b, 0xac, 0xc6, 0x1e, 0x39, 0x70, 0x1c, 0xf9, 0xb4, 0x6b,
    0xd2, 0x5b, 0xf5, 0xf0, 0x59, 0x5b, 0xbe, 0x24, 0x65, 0x51, 0x41, 0x43, 0x8e, 0x7a, 0x10, 0x0b};

TEST(Keypair, SignsAsRfc8032AndVerifies) {
  auto key = Keypair::from_seed(kSeed);
  ASSERT_TRUE(key.has_value());
  auto signature = key->sign({});
  EXPECT_EQ(signature, kSignature);
  EXPECT_TRUE(key->public_key().verify({}, signature));
  // One flipped bit must spoil the signature. The 63-byte prefix below is refused by verify's
  // length test before any curve arithmetic.
  signature[0] ^= 1;
  EXPECT_FALSE(key->public_key().verify({}, signature));
  EXPECT_FALSE(key->public_key().verify({}, std::span(signature).first(63)));
}

TEST(Keypair, GeneratedKeysDiffer) {
  EXPECT_NE(Keypair::generate().public_key(), Keypair::generate().public_key());
}

TEST(PublicKey, ProtobufRoundTripAndRefusals) {
  const Bytes encoded = Keypair::from_seed(kSeed)->public_key().to_protobuf();
  ASSERT_EQ(encoded.size(), 36u);
  EXPECT_EQ(PublicKey::from_protobuf(encoded)->raw(),
            Keypair::from_seed(kSeed)->public_key().raw());

  // Changes one byte of the valid encoding. Offset 0 is the type tag, 1 the key type, 2 the data
  // tag, 3 the data length, and the key starts at 4.
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes changed = encoded;
    changed[at] = value;
    return changed;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    ErrorKind kind;
    std::string_view text;
  };
  // The 31-byte case fails as malformed, not as a bad key length: the shortened field leaves the
  // last key byte over, which is then read as a tag with no value after it. Dropping the final
  // byte instead leaves a length of 32 with 31 bytes to take. The empty input passes the loop
  // untouched and fails because both fields are missing.
  const Case cases[] = {
      {"secp256k1 key type", with(1, 2), ErrorKind::kUnsupported,
       identity_errors::kUnsupportedKeyType},
      {"data shorter than its length", Bytes(encoded.begin(), encoded.end() - 1),
       ErrorKind::kInvalidInput, identity_errors::kMalformedKey},
      {"31-byte key", with(3, 31), ErrorKind::kInvalidInput, identity_errors::kMalformedKey},
      {"type field missing", Bytes(encoded.begin() + 2, encoded.end()), ErrorKind::kInvalidInput,
       identity_errors::kMalformedKey},
      {"unknown field", with(0, 0x18), ErrorKind::kInvalidInput, identity_errors::kMalformedKey},
      {"empty", Bytes{}, ErrorKind::kInvalidInput, identity_errors::kMalformedKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = PublicKey::from_protobuf(c.bytes);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().kind, c.kind);
    EXPECT_EQ(key.error().text, c.text);
  }
}

}  // namespace
}  // namespace p2p
