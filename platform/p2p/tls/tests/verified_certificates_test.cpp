/*
 * Checks that remembering verified certificates saves no check that matters. One
 * VerifiedCertificates object is asked repeatedly, so later calls meet whatever earlier ones left
 * behind. The answers must stay the same for the right peer, for a wrong one and for a certificate
 * that was tampered with.
 */
#include "platform/p2p/tls/verified_certificates.hpp"

#include <gtest/gtest.h>

#include "platform/p2p/tls/certificate.hpp"
#include "platform/p2p/tls/errors.hpp"
#include "platform/p2p/tls/tests/certificate_changes.hpp"
#include "platform/p2p/tls/tests/peer_of_key.hpp"

namespace p2p::tls {
namespace {

using testing::id_of;

// `certificate` with its identity signature broken and signed again by its own key: the
// self-signature holds, the identity signature does not.
X509Ptr with_broken_identity_signature(const Certificate& certificate) {
  // Works on a duplicate, since the caller goes on using the intact certificate.
  X509Ptr changed(X509_dup(certificate.certificate.get()));
  testing::break_identity_signature(changed.get());
  X509_sign(changed.get(), certificate.key.get(), EVP_sha256());
  return changed;
}

TEST(VerifiedCertificates, ARememberedCertificateStillAnswersForTheExpectedPeer) {
  const auto owner = Keypair::generate();
  const auto stranger = Keypair::generate();
  const auto certificate = generate_certificate(owner).value();
  VerifiedCertificates verified;
  // The second round repeats the calls after the certificate has already been accepted, so the
  // expected peer must be compared on each call and not only at first sight.
  for (int use = 0; use < 2; ++use) {
    const auto anyone = verified.verify(certificate.certificate.get(), std::nullopt);
    ASSERT_TRUE(anyone) << use << ": " << anyone.error().text;
    EXPECT_EQ(*anyone, id_of(owner)) << use;
    const auto expected = verified.verify(certificate.certificate.get(), id_of(owner));
    ASSERT_TRUE(expected) << use << ": " << expected.error().text;
    const auto other = verified.verify(certificate.certificate.get(), id_of(stranger));
    ASSERT_FALSE(other) << use;
    EXPECT_EQ(other.error().text, errors::kPeerMismatch) << use;
  }
}

TEST(VerifiedCertificates, ACertificateThatDiffersFromARememberedOneIsCheckedInFull) {
  const auto owner = Keypair::generate();
  const auto certificate = generate_certificate(owner).value();
  const auto broken = with_broken_identity_signature(certificate);
  VerifiedCertificates verified;
  ASSERT_TRUE(verified.verify(certificate.certificate.get(), id_of(owner)));
  // Same certificate key, same identity, same validity: only the signature's bit differs.
  for (int use = 0; use < 2; ++use) {
    // Refused twice with the same error: a failed check must not be remembered as a success.
    const auto refused = verified.verify(broken.get(), id_of(owner));
    ASSERT_FALSE(refused) << use;
    EXPECT_EQ(refused.error().text, errors::kBadIdentitySignature) << use;
  }
  // The refusals must not have spoiled the answer for the intact certificate.
  EXPECT_TRUE(verified.verify(certificate.certificate.get(), id_of(owner)));
}

}  // namespace
}  // namespace p2p::tls
