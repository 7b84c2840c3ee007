/*
 * Tests peer ids against fixed texts and byte strings. One test follows an Ed25519 key into an id,
 * through text and back to the key. A table then runs accepted and refused texts through
 * from_text, and the last test covers ids made mostly of zero bytes.
 */
#include "platform/p2p/identity/peer_id.hpp"

#include <gtest/gtest.h>

#include <array>

#include "platform/p2p/identity/errors.hpp"

namespace p2p {
namespace {

// RFC 8032 test 1 public key.
constexpr std::array<std::uint8_t, 32> kRfcPublic = {
    0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
    0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};

TEST(PeerId, Ed25519KeyIsInlinedAsAnIdentityMultihash) {
  auto key = PublicKey::from_raw(kRfcPublic);
  ASSERT_TRUE(key.has_value());
  PeerId id = PeerId::from_public_key(*key);
  // The 36-byte key encoding plus the identity code and the length. In the prefix below, 0x24 is
  // that 36, and 08 01 12 20 opens the protobuf with its 32-byte key field.
  ASSERT_EQ(id.bytes().size(), 38u);
  EXPECT_EQ(std::vector<std::uint8_t>(id.bytes().begin(), id.bytes().begin() + 6),
            (std::vector<std::uint8_t>{0x00, 0x24, 0x08, 0x01, 0x12, 0x20}));
  EXPECT_EQ(id.to_text(), "12D3KooWQK1wnefoLrcVHbbnf5tLzbopUd3K3bFAoJpA7YJgL5pV");
  auto parsed = PeerId::from_text(id.to_text());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, id);
  EXPECT_EQ(parsed->public_key(), *key);
}

TEST(PeerId, AcceptedAndRefusedForms) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> error;  // none: accepted
  };
  // Longer than any accepted multihash: refused before decoding, which costs time quadratic in
  // the length.
  const std::string huge(1 << 20, 'z');
  // Each refused text has to pass the checks that come before the one it names. The
  // digest-too-long text therefore stays within 91 characters, so that the decoded length is what
  // refuses it, while the 94-character one never gets that far.
  const Case cases[] = {
      {"QmNLfbof5rLekrACjeuLk9JmGZD2HDBHCU4z16iYKmx5SE", std::nullopt},  // sha2-256, 32 bytes
      {"87HWcPU1tWeEfx8EYSmm42YuPuCZpgzBjpJeWAy4pr4LoMRvaRnaxQaWHMvgQaupsUe9Ne8yoJdR9YuJApWSjS2ViF",
       std::nullopt},  // sha2-256, 64 bytes
      {"146Sq9SxeMnhw2DyAFfmjrshHN9YZtmxTwANimSwhPBkEWBVRP2XLY2fsLrj",
       std::nullopt},  // identity, 42 bytes
      {"YP8Ty7k3guG1w3DD4RS7HehAHMkPaDq5HRBLvUKHSy4FBAhXSiBGAWYPta7yshLZqpBChsy3ofeNY693ycKj6JCHXt"
       "j",
       identity_errors::kDigestTooLong},
      {"1Eytmi2nT4Gn4T1KMHmA2arNN6NZebFagiE8CVwwyaazB4sAa84MoZbbVpq2o",
       identity_errors::kIdentityDigestTooLong},
      {"S5R7jbB5S625FMckt7C8ANBg4WUubLMvdttMD72yioQY5d", identity_errors::kUnknownMultihashCode},
      {"6PHcid3kVtc7gLcwhNJid8dHhnCfV19XiPg3GbpcfMtb1", identity_errors::kMalformedMultihash},
      {"2otqBjSS6GrRagxXv9hJii55TvLq7wuwAoHt2WnLGVuLbrf1", identity_errors::kMalformedMultihash},
      {"", identity_errors::kMalformedMultihash},
      // 94 characters (a digest length of 65, then 67 bytes), over the longest accepted 91.
      {"BYVZ26KL9EmaLDpSnokJVZ573kea4Erj3Q1zb4539bE3Mg7J7645EmMWnRxbWrGwHhyUCxSF8sEJrd3GiAM6eYwuGwx"
       "ALN",
       identity_errors::kMalformedMultihash},
      {huge, identity_errors::kMalformedMultihash},
      {"QmNLfbof5rLekrACjeuLk9JmGZD2HDBHCU4z16iYKmx5S0", identity_errors::kNotBase58},  // '0'
      {"QmNLfbof5rLekrACjeuLk9JmGZD2HDBHCU4z16iYKmx5Sl", identity_errors::kNotBase58},  // 'l'
  };
  for (const auto& c : cases) {
    // Keeps the megabyte-long text out of failure messages.
    SCOPED_TRACE(c.text.substr(0, 100));
    auto id = PeerId::from_text(c.text);
    if (!c.error) {
      ASSERT_TRUE(id.has_value()) << id.error().text;
      // An accepted text must also come back unchanged, so acceptance alone is not enough.
      EXPECT_EQ(id->to_text(), c.text);
    } else {
      ASSERT_FALSE(id.has_value());
      EXPECT_EQ(id.error().kind, ErrorKind::kInvalidInput);
      EXPECT_EQ(id.error().text, *c.error);
    }
  }
}

TEST(PeerId, ZeroBytesSurviveTheTextForm) {
  // An identity multihash with three zero bytes as its digest. Only the first byte is a leading
  // zero and becomes '1'. The rest, 03 00 00 00, is the number 50331648, written "5Sxr3". The
  // digest is no valid key, yet the id is accepted.
  const std::vector<std::uint8_t> bytes = {0x00, 0x03, 0x00, 0x00, 0x00};
  auto id = PeerId::from_bytes(bytes);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->to_text(), "15Sxr3");
  EXPECT_EQ(PeerId::from_text(id->to_text())->bytes(), bytes);
}

}  // namespace
}  // namespace p2p
