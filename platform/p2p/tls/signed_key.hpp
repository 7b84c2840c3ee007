// The value of the libp2p public key extension of a certificate:
//   SignedKey ::= SEQUENCE { publicKey OCTET STRING, signature OCTET STRING }
// publicKey is the host's identity key in the libp2p protobuf encoding; signature is that key's
// signature over kSignaturePrefix followed by the DER SubjectPublicKeyInfo of the certificate key.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/p2p/error.hpp"

namespace p2p::tls {

inline constexpr std::string_view kSignaturePrefix = "libp2p-tls-handshake:";
// 1.3.6.1.4.1.53594.1.1 in dotted text, as OpenSSL's OBJ_txt2obj takes it.
inline constexpr const char* kExtensionOid = "1.3.6.1.4.1.53594.1.1";

struct SignedKey {
  std::vector<std::uint8_t> public_key;
  std::vector<std::uint8_t> signature;
};

// DER of `key`; never fails.
std::vector<std::uint8_t> encode_signed_key(const SignedKey& key);

// Strict DER: definite minimal lengths, exactly the two OCTET STRINGs, nothing after the
// SEQUENCE. Fails with kSecurity / errors::kMalformedExtension.
Result<SignedKey> decode_signed_key(std::span<const std::uint8_t> der);

}  // namespace p2p::tls
