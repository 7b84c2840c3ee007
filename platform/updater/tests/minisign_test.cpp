#include "platform/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "platform/crypto/blake2b.hpp"
#include "platform/updater/testing/minisign_signer.hpp"

namespace updater {
namespace {

using testing::seed;

const std::string kContent = "the new program";

TEST(Minisign, KeysAndSignaturesReadInBothForms) {
  const testing::MinisignSigner signer(seed(1));
  EXPECT_EQ(signer.public_key_setting().size(), 152u);
  for (const std::string& text : {signer.public_key_file(), signer.public_key_setting()}) {
    ASSERT_TRUE(read_public_key(text).has_value()) << text;
  }
  for (bool prehashed : {false, true}) {
    const std::string file = signer.sign(crypto::bytes_of(kContent), prehashed);
    for (const std::string& text :
         {file, signer.sign_for_manifest(crypto::bytes_of(kContent), prehashed)}) {
      const auto signature = read_signature(text);
      ASSERT_TRUE(signature.has_value()) << text;
      EXPECT_EQ(signature->prehashed, prehashed);
      EXPECT_EQ(signature->trusted_comment, "timestamp:0\tfile:package");
    }
  }
  for (std::string_view bad :
       {"", "untrusted comment: x\n", "untrusted comment: x\nAAAA\n", "not base64 at all"}) {
    EXPECT_EQ(read_public_key(bad).error(), errors::kBadPublicKey) << bad;
    EXPECT_EQ(read_signature(bad).error(), errors::kBadSignature) << bad;
  }
}

TEST(Minisign, VerifiesOnlyTheSignedBytesUnderTheNamedKey) {
  const testing::MinisignSigner signer(seed(1));
  const testing::MinisignSigner other(seed(2));
  const auto key = *read_public_key(signer.public_key_setting());
  const auto digest = crypto::blake2b_512(crypto::bytes_of(kContent));
  const auto bytes = crypto::bytes_of(kContent);

  const auto plain = *read_signature(signer.sign(bytes, false));
  const auto prehashed = *read_signature(signer.sign(bytes, true));
  EXPECT_TRUE(verify(key, plain, bytes).has_value());
  EXPECT_TRUE(verify(key, prehashed, digest).has_value());

  EXPECT_EQ(verify(key, plain, crypto::bytes_of("the new program!")).error(),
            errors::kSignatureMismatch);
  EXPECT_EQ(verify(key, prehashed, bytes).error(), errors::kSignatureMismatch);
  EXPECT_EQ(verify(key, *read_signature(other.sign(bytes, false)), bytes).error(),
            errors::kOtherKey);

  auto changed_comment = plain;
  changed_comment.trusted_comment += " (edited)";
  EXPECT_EQ(verify(key, changed_comment, bytes).error(), errors::kCommentMismatch);
  // Another key that claims the signer's id does not make it verify.
  auto forged_key = *read_public_key(other.public_key_setting());
  forged_key.key_id = key.key_id;
  EXPECT_EQ(verify(forged_key, plain, bytes).error(), errors::kSignatureMismatch);
}

}  // namespace
}  // namespace updater
