#pragma once
// Failures of the Yamux session: a closed set of kinds and the texts callers and the log see.
// Every text is written here once; tests compare them exactly.

#include <string>
#include <string_view>

namespace p2p::yamux {

enum class ErrorKind {
  kProtocol,  // the remote broke the protocol; the session is over
  kState,     // the caller asked for something the stream or session cannot do now
};

struct Error {
  ErrorKind kind;
  std::string text;
};

inline Error make_error(ErrorKind kind, std::string_view text) {
  return Error{kind, std::string(text)};
}

namespace errors {
constexpr std::string_view kUnknownVersion = "yamux: unknown protocol version";
constexpr std::string_view kUnknownType = "yamux: unknown frame type";
constexpr std::string_view kSessionStreamId = "yamux: stream frame on the session id 0";
constexpr std::string_view kWrongParity = "yamux: remote opened a stream with a local id";
constexpr std::string_view kDuplicateStream = "yamux: remote opened a stream id twice";
constexpr std::string_view kUnknownStream = "yamux: frame for a stream that was never opened";
constexpr std::string_view kWindowExceeded = "yamux: data beyond the receive window";
constexpr std::string_view kDataAfterClose = "yamux: data after the remote closed the stream";
constexpr std::string_view kWindowOverflow = "yamux: send window update overflows";
constexpr std::string_view kSessionFailed = "yamux: session ended by a protocol error";
constexpr std::string_view kGoneAway = "yamux: session is going away";
constexpr std::string_view kTooManyStreams = "yamux: stream limit reached";
constexpr std::string_view kStreamIdsExhausted = "yamux: stream ids exhausted";
constexpr std::string_view kNoSuchStream = "yamux: no such stream";
constexpr std::string_view kWriteAfterClose = "yamux: stream already closed for writing";
}  // namespace errors

}  // namespace p2p::yamux
