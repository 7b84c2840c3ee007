// The self-signed certificate that binds a TLS key to a libp2p identity, and its verification.
//
// A certificate carries an ephemeral ECDSA P-256 key that has no relation to the identity key,
// and the libp2p public key extension (marked critical) in which the identity key signs that
// ephemeral key. A verified certificate yields the peer it speaks for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/p2p/error.hpp"
#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "platform/p2p/tls/openssl_handles.hpp"

namespace p2p::tls {

struct Certificate {
  X509Ptr certificate;
  PkeyPtr key;  // the certificate's own private key
};

// A fresh key and certificate valid from an hour ago (clocks drift) for a hundred years.
// Fails with kIo / errors::kOpenSsl when OpenSSL refuses a step.
Result<Certificate> generate_certificate(const Keypair& identity);

// DER encoding of a certificate. REQUIRES: `certificate` is not null.
std::vector<std::uint8_t> certificate_der(X509* certificate);

// Checks one peer certificate: valid now, self-signature sound, no critical extension that is
// neither known to OpenSSL nor the libp2p one, the libp2p extension present once, well formed,
// holding an Ed25519 identity key (the key type of every host of this network) and a valid
// identity signature. With `expected_peer` set, the derived peer id must equal it.
// Fails with kSecurity and a text of errors.hpp. REQUIRES: `certificate` is not null.
Result<PeerId> verify_certificate(X509* certificate, const std::optional<PeerId>& expected_peer);

// verify_certificate in its three steps, for a caller that remembers the middle one's answer
// for certificates it has seen (verified_certificates.hpp):
// valid now, else kSecurity / errors::kValidity;
Result<void> check_validity_period(X509* certificate);
// the checks that depend on the certificate's bytes alone (self-signature, extensions, identity
// key and signature), answering the peer the certificate speaks for;
Result<PeerId> certificate_peer(X509* certificate);
// `peer` when it is `expected_peer` or nothing is expected, else kSecurity / kPeerMismatch.
Result<PeerId> check_expected_peer(PeerId peer, const std::optional<PeerId>& expected_peer);

// The same check for a DER-encoded certificate; also fails with kSecurity / errors::kNotDer.
Result<PeerId> verify_certificate_der(std::span<const std::uint8_t> der,
                                      const std::optional<PeerId>& expected_peer);

}  // namespace p2p::tls
