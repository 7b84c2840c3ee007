/*
 * Fixed messages for addresses that cannot be parsed, shared by the text and binary readers where
 * both can meet the same fault.
 */
#pragma once
// Texts of the multiaddress module's failures.

#include <string_view>

namespace p2p::multiaddr_errors {

inline constexpr std::string_view kNotAbsolute = "multiaddress does not start with '/'";
inline constexpr std::string_view kUnknownProtocol = "multiaddress protocol is not supported";
// For text that ends right after a protocol name, as in "/ip4".
inline constexpr std::string_view kMissingValue = "multiaddress component lacks its value";
inline constexpr std::string_view kBadIp4 = "multiaddress has an invalid ip4 address";
inline constexpr std::string_view kBadIp6 = "multiaddress has an invalid ip6 address";
inline constexpr std::string_view kBadPort = "multiaddress has an invalid tcp port";
inline constexpr std::string_view kBadName = "multiaddress has an invalid dns name";
inline constexpr std::string_view kBadPeerId = "multiaddress has an invalid p2p peer id";
inline constexpr std::string_view kEmpty = "multiaddress has no component";
// Also used when a protocol code or a length is not a valid varint.
inline constexpr std::string_view kTruncated = "multiaddress bytes end inside a component";

}  // namespace p2p::multiaddr_errors
