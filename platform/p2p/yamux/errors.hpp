#pragma once
// Texts of the Yamux session's failures, which travel as p2p::Error: kProtocol for what the
// remote did wrong, kRefused, kClosed or kInvalidInput for what the caller asked at the wrong
// time. Every text is written here once; tests compare them exactly.

#include <string_view>

#include "platform/p2p/error.hpp"

namespace p2p::yamux {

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
constexpr std::string_view kRemoteFoundProtocolError =
    "yamux: remote ended the session for a protocol error";
constexpr std::string_view kGoneAway = "yamux: session is going away";
constexpr std::string_view kTooManyStreams = "yamux: stream limit reached";
constexpr std::string_view kStreamIdsExhausted = "yamux: stream ids exhausted";
constexpr std::string_view kNoSuchStream = "yamux: no such stream";
constexpr std::string_view kWriteAfterClose = "yamux: stream already closed for writing";
constexpr std::string_view kConnectionEnded = "yamux: connection ended";
constexpr std::string_view kMuxerClosed = "yamux: session closed";
constexpr std::string_view kStreamReset = "yamux: stream reset";
}  // namespace errors

}  // namespace p2p::yamux
