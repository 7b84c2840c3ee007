// Changes to a certificate that the tests make to see it refused.
#pragma once

#include <openssl/x509v3.h>

#include <cstdint>
#include <vector>

#include "platform/p2p/tls/certificate.hpp"
#include "platform/p2p/tls/signed_key.hpp"

namespace p2p::tls::testing {

// Flips one bit of the identity signature in the libp2p extension of `certificate`, which
// then needs signing again for its self-signature to hold.
inline void break_identity_signature(X509* certificate) {
  Asn1ObjectPtr oid(OBJ_txt2obj(kExtensionOid, 1));
  X509_EXTENSION* extension =
      X509_get_ext(certificate, X509_get_ext_by_OBJ(certificate, oid.get(), -1));
  ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
  const auto* bytes = ASN1_STRING_get0_data(data);
  auto key =
      decode_signed_key(std::vector<std::uint8_t>(bytes, bytes + ASN1_STRING_length(data))).value();
  key.signature.back() ^= 1;
  const auto value = encode_signed_key(key);
  ASN1_OCTET_STRING_set(data, value.data(), static_cast<int>(value.size()));
}

}  // namespace p2p::tls::testing
