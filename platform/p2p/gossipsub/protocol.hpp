#pragma once

// The gossip wire protocol: its protocol names, the RPC frame and its protobuf codec.
//
// One RPC travels as an unsigned-varint length followed by that many bytes of protobuf. The
// decoder follows protobuf rules: fields in any order, unknown fields skipped, the last of a
// repeated scalar field wins. Message fields keep whether they were present, because a
// signature covers the exact encoding of the fields its author wrote.
//
// Every function here is pure and thread-safe.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/p2p/byte_order.hpp"
#include "platform/p2p/gossipsub/errors.hpp"

namespace p2p::gossipsub {

inline constexpr std::string_view kProtocolV11 = "/meshsub/1.1.0";
inline constexpr std::string_view kProtocolV10 = "/meshsub/1.0.0";

// What a signature covers: this prefix, then the message encoded without signature and key.
inline constexpr std::string_view kSignaturePrefix = "libp2p-pubsub:";

using Bytes = std::vector<std::uint8_t>;

struct SubOpts {
  bool subscribe = false;
  std::string topic;

  bool operator==(const SubOpts&) const = default;
};

struct Message {
  std::optional<Bytes> from;  // the author's peer id bytes
  std::optional<Bytes> data;
  std::optional<Bytes> seqno;
  std::string topic;
  std::optional<Bytes> signature;
  std::optional<Bytes> key;  // the author's public key, when its peer id does not hold it

  bool operator==(const Message&) const = default;
};

struct ControlIHave {
  std::string topic;
  std::vector<Bytes> message_ids;

  bool operator==(const ControlIHave&) const = default;
};

struct ControlIWant {
  std::vector<Bytes> message_ids;

  bool operator==(const ControlIWant&) const = default;
};

struct ControlGraft {
  std::string topic;

  bool operator==(const ControlGraft&) const = default;
};

struct ControlPrune {
  std::string topic;
  std::vector<Bytes> peers;              // peer ids offered for exchange; this node offers none
  std::optional<std::uint64_t> backoff;  // seconds before the pruned peer may graft again

  bool operator==(const ControlPrune&) const = default;
};

struct ControlMessage {
  std::vector<ControlIHave> ihave;
  std::vector<ControlIWant> iwant;
  std::vector<ControlGraft> graft;
  std::vector<ControlPrune> prune;

  bool empty() const { return ihave.empty() && iwant.empty() && graft.empty() && prune.empty(); }
  bool operator==(const ControlMessage&) const = default;
};

struct Rpc {
  std::vector<SubOpts> subscriptions;
  std::vector<Message> publish;
  std::optional<ControlMessage> control;

  bool operator==(const Rpc&) const = default;
};

// The protobuf body of an RPC, without its length prefix.
Bytes encode_rpc(const Rpc& rpc);

// Decodes one protobuf body. Errors: kMalformed with one of the codec texts of errors.hpp
// (truncation, bad varints, wire types, a message without a topic).
std::expected<Rpc, Error> decode_rpc(std::span<const std::uint8_t> body);

// The bytes an author signs: kSignaturePrefix followed by the message encoded without its
// signature and key fields.
Bytes signing_payload(const Message& message);

// The RPC as it goes on a stream: varint length, then the body.
Bytes frame_rpc(const Rpc& rpc);

// The size frame_rpc would give, without building it.
std::size_t framed_size(const Rpc& rpc);

// Splits a stream's bytes into RPC bodies. Bytes may arrive in any chunking.
//
// A frame whose announced length exceeds max_frame is refused by skipping it: its bytes are
// dropped as they arrive, never held, and reading goes on with the frame after it. Closing the
// stream instead would lose every later message of a peer that does not open a new stream
// (js-libp2p, whose own limit is far larger, forwards such messages and never reopens).
// Not thread-safe; one per inbound stream.
class FrameReader {
 public:
  // REQUIRES: max_frame > 0.
  explicit FrameReader(std::size_t max_frame);

  void push(std::span<const std::uint8_t> bytes);

  // The next whole body within max_frame, std::nullopt when more bytes are needed. Errors:
  // kMalformed for a bad length prefix; after an error the stream is unusable.
  std::expected<std::optional<Bytes>, Error> next();

  // How many oversized frames were skipped so far.
  std::size_t skipped_frames() const { return skipped_frames_; }

 private:
  std::size_t max_frame_;
  Bytes buffer_;
  std::size_t consumed_ = 0;
  std::uint64_t skipping_ = 0;  // bytes of an oversized frame still to drop
  std::size_t skipped_frames_ = 0;
};

}  // namespace p2p::gossipsub
