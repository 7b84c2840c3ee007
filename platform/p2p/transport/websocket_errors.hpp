// Failures of the WebSocket transport: a closed set of kinds, each with a fixed text.
#pragma once

#include <string>
#include <string_view>

namespace p2p::transport {

enum class WebSocketErrorKind {
  kUnsupported,  // not an address this transport serves; another transport may
  kResolve,      // the host name did not resolve
  kConnect,      // no TCP connection to any resolved address
  kListen,       // the listening socket could not be opened
  kHandshake,    // the WebSocket upgrade failed
  kIo,           // reading or writing an open connection failed
};

struct WebSocketError {
  WebSocketErrorKind kind;
  std::string text;
};

namespace websocket_errors {
inline constexpr std::string_view kUnsupported = "websocket: unsupported address: ";
inline constexpr std::string_view kResolve = "websocket: cannot resolve ";
inline constexpr std::string_view kConnect = "websocket: cannot connect to ";
inline constexpr std::string_view kListen = "websocket: cannot listen on ";
inline constexpr std::string_view kHandshake = "websocket: upgrade failed: ";
inline constexpr std::string_view kIo = "websocket: connection failed: ";
}  // namespace websocket_errors

}  // namespace p2p::transport
