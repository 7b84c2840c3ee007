// Texts of the WebSocket transport's failures; each is followed by ": " and the address or the
// operating system's message. The failures are p2p::Error values of the kinds that the
// transport's header names.
#pragma once

#include <string_view>

namespace p2p::transport {

namespace websocket_errors {
inline constexpr std::string_view kUnsupported = "websocket: unsupported address";
inline constexpr std::string_view kResolve = "websocket: cannot resolve";
inline constexpr std::string_view kConnect = "websocket: cannot connect";
inline constexpr std::string_view kListen = "websocket: cannot listen";
inline constexpr std::string_view kAccept = "websocket: cannot accept";
inline constexpr std::string_view kUpgrade = "websocket: upgrade failed";
inline constexpr std::string_view kIo = "websocket: connection failed";
}  // namespace websocket_errors

}  // namespace p2p::transport
