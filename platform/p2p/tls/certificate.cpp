/*
 * Builds a self-signed certificate whose extension ties its own key to a libp2p identity, and
 * reads that identity back out of a peer's certificate. Generation draws a P-256 key, fills the
 * fields, adds the identity's signature over the encoded key, then signs the whole. Verification
 * checks the dates, the self-signature, the extension and the identity signature, and last
 * compares the resulting peer with the expected one. Both directions build the signed bytes with
 * the same two helpers, so the message they sign and check cannot drift apart. OpenSSL's error
 * queue belongs to the thread, so the failure paths that may leave entries there clear it.
 */
#include "platform/p2p/tls/certificate.hpp"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <string>

#include "platform/p2p/tls/errors.hpp"
#include "platform/p2p/tls/signed_key.hpp"

namespace p2p::tls {
namespace {

constexpr long kClockSkewSeconds = 3600;
// Leap days are not counted: 36500 days end about 24 days short of a hundred calendar years.
constexpr int kValidityDays = 100 * 365;

// Reports the oldest queued OpenSSL error, as in "sign the certificate (reason)", or the step
// alone when the queue is empty. The rest is dropped, since SSL_get_error on this thread would
// otherwise take a stale entry for a failure of its own call.
std::unexpected<Error> openssl_error(std::string_view step) {
  std::string detail(step);
  if (const unsigned long code = ERR_get_error(); code != 0) {
    const char* reason = ERR_reason_error_string(code);
    detail += " (";
    detail += reason != nullptr ? reason : "unknown";
    detail += ")";
  }
  ERR_clear_error();
  return fail(ErrorKind::kIo, errors::kOpenSsl, detail);
}

std::unexpected<Error> certificate_error(std::string_view text) {
  return fail(ErrorKind::kSecurity, text);
}

// The 1 makes OpenSSL accept only the dotted numeric form, so no lookup by name takes place.
Asn1ObjectPtr extension_object() {
  return Asn1ObjectPtr(OBJ_txt2obj(kExtensionOid, 1));
}

// With a null buffer OpenSSL allocates the output itself, hence the copy and OPENSSL_free. Empty
// when encoding fails.
std::vector<std::uint8_t> subject_public_key_info(X509* certificate) {
  unsigned char* buffer = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &buffer);
  if (length <= 0) {
    return {};
  }
  std::vector<std::uint8_t> der(buffer, buffer + length);
  OPENSSL_free(buffer);
  return der;
}

std::vector<std::uint8_t> signed_message(std::span<const std::uint8_t> spki) {
  // Sized once and filled by copies: g++ 12 at -O3 misreads an insert after a small start.
  std::vector<std::uint8_t> message(kSignaturePrefix.size() + spki.size());
  const auto after_prefix =
      std::copy(kSignaturePrefix.begin(), kSignaturePrefix.end(), message.begin());
  std::copy(spki.begin(), spki.end(), after_prefix);
  return message;
}

// Both comparisons are strict, so a date OpenSSL cannot read (0) makes the certificate invalid.
bool valid_now(X509* certificate) {
  // X509_cmp_current_time gives -1 for a time in the past, 1 for the future, 0 on error.
  return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
         X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

// The DER of the one libp2p extension, or the reason there is none to take.
Result<std::span<const std::uint8_t>> libp2p_extension(X509* certificate) {
  // The scan goes on after a match: a second copy or an unknown critical extension further along
  // must still be refused. The returned span points into the certificate and must not outlive it.
  const Asn1ObjectPtr ours = extension_object();
  std::optional<std::span<const std::uint8_t>> found;
  const int count = X509_get_ext_count(certificate);
  for (int i = 0; i < count; ++i) {
    X509_EXTENSION* extension = X509_get_ext(certificate, i);
    if (OBJ_cmp(X509_EXTENSION_get_object(extension), ours.get()) != 0) {
      if (X509_EXTENSION_get_critical(extension) && !X509_supported_extension(extension)) {
        return certificate_error(errors::kUnknownCriticalExtension);
      }
      continue;
    }
    if (found) {
      return certificate_error(errors::kDuplicateExtension);
    }
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
    found = std::span<const std::uint8_t>(ASN1_STRING_get0_data(data),
                                          static_cast<std::size_t>(ASN1_STRING_length(data)));
  }
  if (!found) {
    return certificate_error(errors::kNoExtension);
  }
  return *found;
}

// Call after the public key is set, as the identity signs its encoding, and before X509_sign,
// whose signature has to cover the extension.
Result<void> add_libp2p_extension(X509* certificate, const Keypair& identity) {
  const auto spki = subject_public_key_info(certificate);
  if (spki.empty()) {
    return openssl_error("encode the certificate key");
  }
  const auto signature = identity.sign(signed_message(spki));
  const auto value = encode_signed_key(
      SignedKey{identity.public_key().to_protobuf(), Bytes(signature.begin(), signature.end())});
  OctetStringPtr data(ASN1_OCTET_STRING_new());
  if (!data ||
      ASN1_OCTET_STRING_set(data.get(), value.data(), static_cast<int>(value.size())) != 1) {
    return openssl_error("build the extension");
  }
  const Asn1ObjectPtr object = extension_object();
  // 1 marks the extension critical and -1 appends it. OpenSSL copies the object, the data and the
  // extension, so the handles here still free their own.
  ExtensionPtr extension(X509_EXTENSION_create_by_OBJ(nullptr, object.get(), 1, data.get()));
  if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) {
    return openssl_error("add the extension");
  }
  return {};
}

}  // namespace

Result<Certificate> generate_certificate(const Keypair& identity) {
  PkeyPtr key(EVP_EC_gen(SN_X9_62_prime256v1));
  X509Ptr certificate(X509_new());
  if (!key || !certificate) {
    return openssl_error("generate the certificate key");
  }
  std::uint64_t serial = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) {
    return openssl_error("draw a serial number");
  }
  X509* x = certificate.get();
  if (X509_set_version(x, X509_VERSION_3) != 1 ||
      ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(x), -kClockSkewSeconds) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(x), kValidityDays, 0, nullptr) == nullptr ||
      X509_set_pubkey(x, key.get()) != 1) {
    return openssl_error("fill the certificate");
  }
  if (auto added = add_libp2p_extension(x, identity); !added) {
    return std::unexpected(added.error());
  }
  // X509_sign returns the signature's length, not 1, on success.
  if (X509_sign(x, key.get(), EVP_sha256()) <= 0) {
    return openssl_error("sign the certificate");
  }
  return Certificate{std::move(certificate), std::move(key)};
}

std::vector<std::uint8_t> certificate_der(X509* certificate) {
  unsigned char* buffer = nullptr;
  const int length = i2d_X509(certificate, &buffer);
  if (length <= 0) {
    return {};
  }
  std::vector<std::uint8_t> der(buffer, buffer + length);
  OPENSSL_free(buffer);
  return der;
}

Result<void> check_validity_period(X509* certificate) {
  if (!valid_now(certificate)) {
    return certificate_error(errors::kValidity);
  }
  return {};
}

Result<PeerId> check_expected_peer(PeerId peer, const std::optional<PeerId>& expected_peer) {
  if (expected_peer && peer != *expected_peer) {
    return certificate_error(errors::kPeerMismatch);
  }
  return peer;
}

// The first failing step decides the error: an expired certificate of the wrong peer reports
// kValidity, not kPeerMismatch.
Result<PeerId> verify_certificate(X509* certificate, const std::optional<PeerId>& expected_peer) {
  if (auto valid = check_validity_period(certificate); !valid) {
    return std::unexpected(valid.error());
  }
  auto peer = certificate_peer(certificate);
  if (!peer) {
    return peer;
  }
  return check_expected_peer(std::move(*peer), expected_peer);
}

Result<PeerId> certificate_peer(X509* certificate) {
  EVP_PKEY* certificate_key = X509_get0_pubkey(certificate);
  // X509_verify gives 0 for a wrong signature and a negative value when it cannot check one; only
  // 1 passes. The key is borrowed from the certificate and is not freed here.
  if (certificate_key == nullptr || X509_verify(certificate, certificate_key) != 1) {
    ERR_clear_error();
    return certificate_error(errors::kSelfSignature);
  }
  auto extension = libp2p_extension(certificate);
  if (!extension) {
    return std::unexpected(extension.error());
  }
  auto signed_key = decode_signed_key(*extension);
  if (!signed_key) {
    return std::unexpected(signed_key.error());
  }
  auto identity_key = PublicKey::from_protobuf(signed_key->public_key);
  if (!identity_key) {
    return certificate_error(identity_key.error().kind == ErrorKind::kUnsupported
                                 ? errors::kUnsupportedKeyType
                                 : errors::kMalformedPublicKey);
  }
  // The message is rebuilt from this certificate's own key, so an extension copied from a
  // certificate with another key fails here.
  if (!identity_key->verify(signed_message(subject_public_key_info(certificate)),
                            signed_key->signature)) {
    return certificate_error(errors::kBadIdentitySignature);
  }
  return PeerId::from_public_key(*identity_key);
}

Result<PeerId> verify_certificate_der(std::span<const std::uint8_t> der,
                                      const std::optional<PeerId>& expected_peer) {
  const unsigned char* cursor = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  // d2i_X509 moves the cursor past what it parsed, so trailing bytes count as malformed: a
  // 400-byte certificate in a 401-byte input stops at 400 and gives kNotDer.
  if (!certificate || cursor != der.data() + der.size()) {
    ERR_clear_error();
    return certificate_error(errors::kNotDer);
  }
  return verify_certificate(certificate.get(), expected_peer);
}

}  // namespace p2p::tls
