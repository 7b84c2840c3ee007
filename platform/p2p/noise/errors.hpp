/*
 * Holds only compile-time views of string literals, which stay valid for the whole run, so an
 * error can be built from them at any point.
 */
#pragma once
// Texts of the Noise secure channel's failures, which travel as p2p::Error. Each is written
// here once; tests compare them exactly.

#include <string_view>

#include "platform/p2p/error.hpp"

namespace p2p::noise {

namespace errors {
constexpr std::string_view kCryptoFailure = "noise: crypto library failure";
// The number repeats kDhLength, which from_private checks against; change both together.
constexpr std::string_view kBadPrivateKey = "noise: private key must be 32 bytes";
// Returned by DhKeyPair::agree when OpenSSL refuses the derivation.
constexpr std::string_view kWeakDhResult = "noise: Diffie-Hellman result is all zero";
// Covers input too short to hold a tag as well as a tag that does not match.
constexpr std::string_view kDecryptFailed = "noise: ciphertext failed authentication";
// Used for both sealing and opening, before the cipher is touched.
constexpr std::string_view kNonceExhausted = "noise: nonce space exhausted";
constexpr std::string_view kMessageTooShort = "noise: handshake message too short";
// 65535 is the largest value the 2-byte frame length can express.
constexpr std::string_view kMessageTooLong = "noise: message exceeds 65535 bytes";
constexpr std::string_view kHandshakeIncomplete = "noise: handshake not finished";
constexpr std::string_view kMalformedPayload = "noise: malformed handshake payload";
constexpr std::string_view kMissingIdentity =
    "noise: handshake payload lacks identity key or signature";
constexpr std::string_view kBadSignature = "noise: identity signature does not verify";
constexpr std::string_view kPeerIdMismatch = "noise: remote peer id differs from the expected one";
constexpr std::string_view kFrameTooShort = "noise: transport frame shorter than its tag";
constexpr std::string_view kTruncatedFrame = "noise: connection ended inside a frame";
constexpr std::string_view kHandshakeEnded = "noise: connection ended during the handshake";
}  // namespace errors

}  // namespace p2p::noise
