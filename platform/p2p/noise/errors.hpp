#pragma once
// Failures of the Noise secure channel: a closed set of kinds and the texts that callers and
// the log see. Every text is written here once; tests compare them exactly.

#include <string>
#include <string_view>

namespace p2p::noise {

enum class ErrorKind {
  kCrypto,          // a primitive of the crypto library failed (should not happen)
  kMalformed,       // the peer sent bytes that do not parse
  kAuthentication,  // decryption, signature or peer identity check failed
  kState,           // the caller used the object out of order or past its limits
};

struct Error {
  ErrorKind kind;
  std::string text;
};

inline Error make_error(ErrorKind kind, std::string_view text) {
  return Error{kind, std::string(text)};
}

namespace errors {
constexpr std::string_view kCryptoFailure = "noise: crypto library failure";
constexpr std::string_view kBadPrivateKey = "noise: private key must be 32 bytes";
constexpr std::string_view kWeakDhResult = "noise: Diffie-Hellman result is all zero";
constexpr std::string_view kDecryptFailed = "noise: ciphertext failed authentication";
constexpr std::string_view kNonceExhausted = "noise: nonce space exhausted";
constexpr std::string_view kMessageTooShort = "noise: handshake message too short";
constexpr std::string_view kMessageTooLong = "noise: message exceeds 65535 bytes";
constexpr std::string_view kUnexpectedMessage = "noise: handshake message out of turn";
constexpr std::string_view kHandshakeIncomplete = "noise: handshake not finished";
constexpr std::string_view kMalformedPayload = "noise: malformed handshake payload";
constexpr std::string_view kMissingIdentity =
    "noise: handshake payload lacks identity key or signature";
constexpr std::string_view kMalformedPublicKey = "noise: malformed identity public key";
constexpr std::string_view kUnsupportedKeyType = "noise: unsupported identity key type";
constexpr std::string_view kBadSignature = "noise: identity signature does not verify";
constexpr std::string_view kPeerIdMismatch = "noise: remote peer id differs from the expected one";
constexpr std::string_view kFrameTooShort = "noise: transport frame shorter than its tag";
constexpr std::string_view kTruncatedFrame = "noise: connection ended inside a frame";
}  // namespace errors

}  // namespace p2p::noise
