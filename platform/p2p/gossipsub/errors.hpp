#pragma once

// Failures of the gossip layer: a closed set of kinds, and every text a caller or a log sees.

#include <string>
#include <string_view>

namespace p2p::gossipsub {

enum class ErrorKind {
  kMalformed,      // a peer sent bytes that are not a gossip frame
  kTooLarge,       // a frame or a message over the largest transmit size
  kDuplicate,      // the message was already seen within the duplicate window
  kNoPeers,        // nobody to send a published message to
  kInvalidConfig,  // settings the router cannot run with
};

struct Error {
  ErrorKind kind;
  std::string text;
};

namespace errors {
inline constexpr std::string_view kTruncatedVarint = "gossipsub: truncated varint";
inline constexpr std::string_view kOverlongVarint = "gossipsub: varint longer than 64 bits";
inline constexpr std::string_view kTruncatedField = "gossipsub: field runs past the end";
inline constexpr std::string_view kBadWireType = "gossipsub: unsupported protobuf wire type";
inline constexpr std::string_view kBadFieldNumber = "gossipsub: protobuf field number 0";
inline constexpr std::string_view kWrongWireType = "gossipsub: field has the wrong wire type";
inline constexpr std::string_view kMissingTopic = "gossipsub: message without a topic";
inline constexpr std::string_view kMessageTooLarge =
    "gossipsub: message over the largest transmit size";
inline constexpr std::string_view kDuplicateMessage = "gossipsub: message already published";
inline constexpr std::string_view kNoPeersForTopic = "gossipsub: no peers subscribed to topic";
inline constexpr std::string_view kBadDegrees =
    "gossipsub: mesh degrees must satisfy D_low <= D <= D_high";
inline constexpr std::string_view kBadHistory =
    "gossipsub: history must satisfy 0 < gossip windows <= kept windows";
inline constexpr std::string_view kBadTiming =
    "gossipsub: heartbeat interval and explicit peer ticks must be positive";
inline constexpr std::string_view kNoMessageIdFn = "gossipsub: no message id function";
inline constexpr std::string_view kBadOutboundQueue =
    "gossipsub: the outbound queue must hold a frame of the largest transmit size";
}  // namespace errors

}  // namespace p2p::gossipsub
