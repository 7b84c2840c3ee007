// The self-signed certificate that binds a TLS key to a libp2p identity, and its verification.
//
// A certificate carries an ephemeral ECDSA P-256 key that has no relation to the identity key,
// and the libp2p public key extension (marked critical) in which the identity key signs that
// ephemeral key. A verified certificate yields the peer it speaks for.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "platform/p2p/tls/errors.hpp"
#include "platform/p2p/tls/identity_binding.hpp"
#include "platform/p2p/tls/openssl_handles.hpp"

namespace p2p::tls {

struct Certificate {
  X509Ptr certificate;
  PkeyPtr key;  // the certificate's own private key
};

// A fresh key and certificate valid from an hour ago (clocks drift) for a hundred years.
// Fails with kInternal when OpenSSL refuses a step.
std::expected<Certificate, Error> generate_certificate(const IdentitySigner& identity);

// DER encoding of a certificate.
std::vector<std::uint8_t> certificate_der(X509* certificate);

// REQUIRES: `certificate` is not null.
// Checks one peer certificate: valid now, self-signature sound, no critical extension that is
// neither known to OpenSSL nor the libp2p one, the libp2p extension present once, well formed
// and carrying a valid identity signature. With `expected_peer_id` set, the derived peer id
// must equal it.
// Fails with kCertificate (texts in errors.hpp) or kPeerMismatch / errors::kPeerMismatch.
std::expected<RemotePeer, Error> verify_certificate(
    X509* certificate, const std::optional<std::vector<std::uint8_t>>& expected_peer_id);

// The same check for a DER-encoded certificate; also fails with kCertificate / errors::kNotDer.
std::expected<RemotePeer, Error> verify_certificate_der(
    std::span<const std::uint8_t> der,
    const std::optional<std::vector<std::uint8_t>>& expected_peer_id);

}  // namespace p2p::tls
