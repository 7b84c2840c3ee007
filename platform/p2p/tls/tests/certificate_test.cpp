/*
 * Makes real libp2p certificates, edits them through OpenSSL and checks what the verifier says of
 * them. Helpers read, drop, add or swap the libp2p extension in place, and the table of faults
 * builds its cases from them. A change breaks the certificate's own signature, so each case is
 * signed again before it is encoded to DER and verified. Refusals are compared by exact error
 * text, so a case passes only if the intended check is the one that refuses.
 */
#include "platform/p2p/tls/certificate.hpp"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <functional>

#include "platform/p2p/tls/errors.hpp"
#include "platform/p2p/tls/signed_key.hpp"

namespace p2p::tls {
namespace {

using Bytes = std::vector<std::uint8_t>;

Asn1ObjectPtr libp2p_oid() {
  return Asn1ObjectPtr(OBJ_txt2obj(kExtensionOid, 1));
}

void remove_libp2p_extension(X509* certificate) {
  const int at = X509_get_ext_by_OBJ(certificate, libp2p_oid().get(), -1);
  // X509_delete_ext unlinks the extension and hands over its ownership, so it has to be freed
  // here. If there is none, `at` is -1, the delete returns null and the free does nothing.
  X509_EXTENSION_free(X509_delete_ext(certificate, at));
}

// Appends without looking for an extension of the same OID, which is how the "extension twice"
// case gets its second copy. OpenSSL copies the value, the OID and the extension, so the local
// objects can be freed on return.
void add_extension(X509* certificate, const char* oid, const Bytes& value, bool critical) {
  OctetStringPtr data(ASN1_OCTET_STRING_new());
  ASN1_OCTET_STRING_set(data.get(), value.data(), static_cast<int>(value.size()));
  Asn1ObjectPtr object(OBJ_txt2obj(oid, 1));
  ExtensionPtr extension(X509_EXTENSION_create_by_OBJ(nullptr, object.get(), critical, data.get()));
  X509_add_ext(certificate, extension.get(), -1);
}

// Returns a copy, because the data belongs to the certificate and goes away when the extension is
// removed. The extension must be present.
Bytes libp2p_extension_value(X509* certificate) {
  const int at = X509_get_ext_by_OBJ(certificate, libp2p_oid().get(), -1);
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(certificate, at));
  const auto* bytes = ASN1_STRING_get0_data(data);
  return Bytes(bytes, bytes + ASN1_STRING_length(data));
}

void replace_libp2p_extension(X509* certificate, const Bytes& value, bool critical = true) {
  remove_libp2p_extension(certificate);
  add_extension(certificate, kExtensionOid, value, critical);
}

TEST(Certificate, GeneratedCertificateNamesItsIdentity) {
  const auto identity = Keypair::generate();
  const auto peer = PeerId::from_public_key(identity.public_key());
  const auto certificate = generate_certificate(identity);
  ASSERT_TRUE(certificate) << certificate.error().text;

  const auto direct = verify_certificate(certificate->certificate.get(), peer);
  ASSERT_TRUE(direct) << direct.error().text;
  EXPECT_EQ(*direct, peer);

  const auto from_der =
      verify_certificate_der(certificate_der(certificate->certificate.get()), std::nullopt);
  ASSERT_TRUE(from_der) << from_der.error().text;
  EXPECT_EQ(*from_der, peer);

  // The extension holds the identity key itself, in its protobuf form.
  const auto key = decode_signed_key(libp2p_extension_value(certificate->certificate.get()));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->public_key, identity.public_key().to_protobuf());

  // The generated extension is critical, though the verifier also takes a non-critical one, as the
  // fault table shows.
  const int at = X509_get_ext_by_OBJ(certificate->certificate.get(), libp2p_oid().get(), -1);
  EXPECT_TRUE(X509_EXTENSION_get_critical(X509_get_ext(certificate->certificate.get(), at)));
}

TEST(Certificate, FaultsAreNamed) {
  const auto identity = Keypair::generate();
  const auto stranger = Keypair::generate();
  const auto stranger_id = PeerId::from_public_key(stranger.public_key());
  struct Case {
    const char* name;
    // Changes the generated certificate; the certificate is then signed again with `resign`.
    std::function<void(X509*)> change;
    // Signs with a fresh key while the certificate still carries its own public key, so the
    // self-signature cannot match.
    bool resign_with_other_key;
    std::optional<PeerId> expected_peer;
    std::optional<std::string_view> error;  // none: still verifies
  };
  // The time cases set offsets in seconds from now: notAfter -60 expired a minute ago, notBefore
  // 600 starts in ten minutes.
  const Case cases[] = {
      {"accepted as generated", [](X509*) {}, false, std::nullopt, std::nullopt},
      {"the extension may be non-critical",
       [](X509* x) { replace_libp2p_extension(x, libp2p_extension_value(x), false); }, false,
       std::nullopt, std::nullopt},
      {"unknown non-critical extensions are ignored",
       [](X509* x) {
         add_extension(x, "1.2.3.4.5", {0x05, 0x00}, false);
       },
       false, std::nullopt, std::nullopt},
      {"another peer than expected", [](X509*) {}, false, stranger_id, errors::kPeerMismatch},
      {"no extension", remove_libp2p_extension, false, std::nullopt, errors::kNoExtension},
      {"extension twice",
       [](X509* x) { add_extension(x, kExtensionOid, libp2p_extension_value(x), true); }, false,
       std::nullopt, errors::kDuplicateExtension},
      {"unknown critical extension",
       [](X509* x) {
         add_extension(x, "1.2.3.4.5", {0x05, 0x00}, true);
       },
       false, std::nullopt, errors::kUnknownCriticalExtension},
      {"extension is not a SignedKey",
       [](X509* x) {
         replace_libp2p_extension(x, {0x04, 0x01, 0x00});
       },
       false, std::nullopt, errors::kMalformedExtension},
      {"identity signature over another text",
       [&](X509* x) {
         // The key and the signer stay right here, so the signed text is the one thing wrong. The
         // next case keeps the genuine signature and swaps the key instead.
         const auto key = decode_signed_key(libp2p_extension_value(x)).value();
         const Bytes other = {'o', 't', 'h', 'e', 'r'};
         const auto signature = identity.sign(other);
         replace_libp2p_extension(
             x, encode_signed_key({key.public_key, Bytes(signature.begin(), signature.end())}));
       },
       false, std::nullopt, errors::kBadIdentitySignature},
      {"signature by another identity than the key named",
       [&](X509* x) {
         const auto key = decode_signed_key(libp2p_extension_value(x)).value();
         replace_libp2p_extension(
             x, encode_signed_key({stranger.public_key().to_protobuf(), key.signature}));
       },
       false, std::nullopt, errors::kBadIdentitySignature},
      {"identity key of an unsupported type",
       [](X509* x) {
         // The header's last byte, 0x21, is 33, the number of key bytes that the resize adds
         // behind the four header bytes. The lengths agree, so the key type is what gets refused,
         // not the encoding.
         Bytes secp256k1 = {0x08, 0x02, 0x12, 0x21};
         secp256k1.resize(4 + 33, 0x02);
         replace_libp2p_extension(x, encode_signed_key({secp256k1, Bytes(64, 1)}));
       },
       false, std::nullopt, errors::kUnsupportedKeyType},
      {"identity key that is not a protobuf key",
       [](X509* x) {
         // The signature is empty as well, yet the key's error is expected: the key has to be
         // parsed before the signature counts.
         replace_libp2p_extension(x, encode_signed_key({Bytes(36, 7), {}}));
       },
       false, std::nullopt, errors::kMalformedPublicKey},
      {"expired", [](X509* x) { X509_gmtime_adj(X509_getm_notAfter(x), -60); }, false, std::nullopt,
       errors::kValidity},
      {"not yet valid", [](X509* x) { X509_gmtime_adj(X509_getm_notBefore(x), 600); }, false,
       std::nullopt, errors::kValidity},
      {"signed by another key than its own", [](X509*) {}, true, std::nullopt,
       errors::kSelfSignature},
  };
  for (const auto& c : cases) {
    auto certificate = generate_certificate(identity).value();
    X509* x = certificate.certificate.get();
    c.change(x);
    PkeyPtr other(EVP_EC_gen("P-256"));
    // Signing has to follow the change, since the signature covers the extensions and the validity
    // dates. Without it a changed certificate could fail on its self-signature and hide the fault
    // under test.
    X509_sign(x, c.resign_with_other_key ? other.get() : certificate.key.get(), EVP_sha256());

    const auto verified = verify_certificate_der(certificate_der(x), c.expected_peer);
    if (!c.error) {
      ASSERT_TRUE(verified) << c.name << ": " << verified.error().text;
      EXPECT_EQ(*verified, PeerId::from_public_key(identity.public_key())) << c.name;
      continue;
    }
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().text, *c.error) << c.name;
    EXPECT_EQ(verified.error().kind, ErrorKind::kSecurity) << c.name;
  }
}

TEST(Certificate, RefusesBytesThatAreNotOneCertificate) {
  auto der = certificate_der(generate_certificate(Keypair::generate())->certificate.get());
  // Nothing at all, a sequence that declares three bytes and holds two, a certificate short of its
  // last byte, and one with a byte too many. The last catches a parser that stops at the
  // certificate's end and ignores what follows.
  for (Bytes input :
       {Bytes{}, Bytes{0x30, 0x03, 0x02, 0x01}, Bytes(der.begin(), der.end() - 1), [&] {
          Bytes longer = der;
          longer.push_back(0);
          return longer;
        }()}) {
    const auto verified = verify_certificate_der(input, std::nullopt);
    ASSERT_FALSE(verified) << input.size();
    EXPECT_EQ(verified.error().text, errors::kNotDer);
  }
}

}  // namespace
}  // namespace p2p::tls
