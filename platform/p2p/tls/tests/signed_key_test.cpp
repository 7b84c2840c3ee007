/*
 * Checks the byte form of a public key with its signature from both directions. What
 * encode_signed_key writes must come back unchanged from decode_signed_key, and one small value is
 * pinned byte by byte. The refusal table then holds the decoder to that single form.
 */
#include "platform/p2p/tls/signed_key.hpp"

#include <gtest/gtest.h>

#include "platform/p2p/tls/errors.hpp"

namespace p2p::tls {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SignedKey, RoundTripsShortAndLongLengths) {
  // The sizes cross the steps of a DER length: 127 still fits one byte, 128 needs a marker and one
  // byte, 300 two bytes, 70000 three. At size 0 the signature is still one byte long.
  for (const std::size_t size : {0u, 36u, 127u, 128u, 300u, 70000u}) {
    const SignedKey key{Bytes(size, 0xab), Bytes(size / 2 + 1, 0xcd)};
    const auto decoded = decode_signed_key(encode_signed_key(key));
    ASSERT_TRUE(decoded) << size;
    EXPECT_EQ(decoded->public_key, key.public_key);
    EXPECT_EQ(decoded->signature, key.signature);
  }
}

TEST(SignedKey, EncodesDer) {
  // The outer length 7 is the key's 2 + 2 bytes plus the signature's 2 + 1.
  EXPECT_EQ(encode_signed_key({{1, 2}, {3}}), (Bytes{0x30, 0x07, 0x04, 0x02, 1, 2, 0x04, 0x01, 3}));
}

TEST(SignedKey, RefusesWhatIsNotStrictDer) {
  const struct {
    const char* name;
    Bytes der;
  } cases[] = {
      {"empty", {}},
      {"not a sequence", {0x31, 0x06, 0x04, 0x01, 1, 0x04, 0x01, 2}},
      {"bytes after the sequence", {0x30, 0x06, 0x04, 0x01, 1, 0x04, 0x01, 2, 0}},
      {"sequence longer than input", {0x30, 0x07, 0x04, 0x01, 1, 0x04, 0x01, 2}},
      {"indefinite length", {0x30, 0x80, 0x04, 0x01, 1, 0x04, 0x01, 2, 0, 0}},
      {"long form for a short length", {0x30, 0x81, 0x06, 0x04, 0x01, 1, 0x04, 0x01, 2}},
      {"leading zero in a long length", {0x30, 0x82, 0x00, 0x06, 0x04, 0x01, 1, 0x04, 0x01, 2}},
      {"one string only", {0x30, 0x03, 0x04, 0x01, 1}},
      {"a third element", {0x30, 0x09, 0x04, 0x01, 1, 0x04, 0x01, 2, 0x04, 0x01, 3}},
      {"bit string in place of octets", {0x30, 0x06, 0x03, 0x01, 1, 0x04, 0x01, 2}},
      {"inner string overruns", {0x30, 0x06, 0x04, 0x05, 1, 0x04, 0x01, 2}},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_signed_key(c.der);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error().kind, ErrorKind::kSecurity) << c.name;
    EXPECT_EQ(decoded.error().text, errors::kMalformedExtension) << c.name;
  }
}

}  // namespace
}  // namespace p2p::tls
