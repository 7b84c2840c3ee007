/*
 * Message constants only: the ErrorKind is chosen where a failure is made, as when the dialer
 * pairs kDialTimeout with kTimeout.
 */
#pragma once
// Texts of the host's failures.

#include <string_view>

namespace p2p::host_errors {

inline constexpr std::string_view kNotConnected = "peer is not connected";
// Goes with kClosed, for a dial that was waiting, running or started after the stop, and for a
// connect() that got no outcome.
inline constexpr std::string_view kHostStopped = "host has stopped";
inline constexpr std::string_view kNegotiationTimeout = "connection negotiation timed out";
inline constexpr std::string_view kDialTimeout = "dial timed out";
inline constexpr std::string_view kStreamNegotiationTimeout = "protocol negotiation timed out";
inline constexpr std::string_view kProtocolRefused = "peer refused the protocol";
inline constexpr std::string_view kConnectionRefused = "a behaviour refused the connection";
inline constexpr std::string_view kIdleTimeout = "connection idle for too long";
inline constexpr std::string_view kTooManyConnections = "too many inbound connections";
inline constexpr std::string_view kStreamReset = "stream reset";
inline constexpr std::string_view kSessionEnded = "connection ended";
inline constexpr std::string_view kStreamClosed = "stream closed for writing";
// Goes with kInvalidInput; both Host::dial_check and Dialer::dial_and_upgrade answer it.
inline constexpr std::string_view kConnectedToSelf = "dialled our own peer id";

}  // namespace p2p::host_errors
