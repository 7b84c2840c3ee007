/*
 * Fixed messages that key and peer id parsing attach to their errors, kept in one place so that
 * the tests can compare against the same constants.
 */
#pragma once
// Texts of the identity module's failures.

#include <string_view>

namespace p2p::identity_errors {

inline constexpr std::string_view kNotBase58 = "peer id is not base58 text";
inline constexpr std::string_view kMalformedMultihash = "peer id is not a well-formed multihash";
inline constexpr std::string_view kDigestTooLong = "peer id digest is longer than 64 bytes";
inline constexpr std::string_view kIdentityDigestTooLong =
    "peer id with the identity code holds more than 42 bytes";
inline constexpr std::string_view kUnknownMultihashCode =
    "peer id multihash code is neither sha2-256 nor identity";
inline constexpr std::string_view kMalformedKey = "public key encoding is malformed";
inline constexpr std::string_view kUnsupportedKeyType = "public key type is not Ed25519";
// Covers a raw public key and a private seed alike, as both must be exactly 32 bytes.
inline constexpr std::string_view kBadKeyLength = "Ed25519 key is not 32 bytes";

}  // namespace p2p::identity_errors
