/*
 * Keeps each failure text in one constant, shared by the code that reports it. The TCP transport
 * passes them to fail with an error kind, often followed by a detail such as the address.
 */
#pragma once
// Texts of the transports' and the upgrader's failures.

#include <string_view>

namespace p2p::transport_errors {

inline constexpr std::string_view kAddressNotServed = "no transport serves this address";
inline constexpr std::string_view kResolveFailed = "could not resolve the address";
// The TCP transport's test compares the start of a failed dial's text with these words.
inline constexpr std::string_view kConnectFailed = "could not connect";
inline constexpr std::string_view kListenFailed = "could not listen";
inline constexpr std::string_view kReadFailed = "read failed";
inline constexpr std::string_view kWriteFailed = "write failed";
inline constexpr std::string_view kListenerClosed = "listener closed";
inline constexpr std::string_view kAcceptFailed = "accept failed";
inline constexpr std::string_view kSecurityNegotiation = "security negotiation failed";
inline constexpr std::string_view kMuxerNegotiation = "muxer negotiation failed";
inline constexpr std::string_view kNoSecurity = "no security protocol is configured";
inline constexpr std::string_view kNoMuxer = "no stream multiplexer is configured";

}  // namespace p2p::transport_errors
