// Texts of the TLS security layer's failures, which the log and the tests see letter for letter.
// The failures themselves are p2p::Error values: kSecurity for a certificate that breaks a rule
// or names another peer than the one dialled, kProtocol for a failed TLS exchange, kClosed when
// the peer went away, kIo when OpenSSL refused an operation on our side.
#pragma once

#include <string_view>

namespace p2p::tls {

namespace errors {
inline constexpr std::string_view kChainLength = "tls: the peer must send exactly one certificate";
inline constexpr std::string_view kNotDer = "tls: the certificate is not valid DER";
inline constexpr std::string_view kValidity = "tls: the certificate is not valid at this time";
inline constexpr std::string_view kSelfSignature =
    "tls: the certificate's self-signature does not verify";
inline constexpr std::string_view kNoExtension =
    "tls: the certificate carries no libp2p public key extension";
inline constexpr std::string_view kDuplicateExtension =
    "tls: the certificate carries the libp2p public key extension twice";
inline constexpr std::string_view kUnknownCriticalExtension =
    "tls: the certificate has an unknown critical extension";
inline constexpr std::string_view kMalformedExtension =
    "tls: the libp2p public key extension is malformed";
inline constexpr std::string_view kMalformedPublicKey = "tls: the identity public key is malformed";
inline constexpr std::string_view kUnsupportedKeyType =
    "tls: the identity public key type is not supported";
inline constexpr std::string_view kBadIdentitySignature =
    "tls: the identity key's signature over the certificate key does not verify";
inline constexpr std::string_view kPeerMismatch =
    "tls: the remote peer id differs from the expected one";
inline constexpr std::string_view kNoAlpn =
    "tls: the peer did not agree on the protocol \"libp2p\"";
inline constexpr std::string_view kHandshakeFailed = "tls: handshake failed";
inline constexpr std::string_view kPeerClosed = "tls: the peer closed the session";
inline constexpr std::string_view kNotReady = "tls: the handshake has not finished";
inline constexpr std::string_view kClosedHere = "tls: the connection was closed";
inline constexpr std::string_view kSessionFailed = "tls: the session failed";
inline constexpr std::string_view kOpenSsl = "tls: OpenSSL refused a step";
}  // namespace errors

}  // namespace p2p::tls
