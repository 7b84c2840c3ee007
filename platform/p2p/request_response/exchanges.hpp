#pragma once

// Request-response without I/O: the requests in flight with their time-outs, the inbound
// requests waiting for an answer, and the limit on concurrent streams per peer.
//
// The host opens the streams the actions ask for, reads each to its end through a StreamReader
// and reports back; time moves only through `tick`. Every stream carries one request and at
// most one reply. A request from this side is answered by a Response event or by exactly one
// OutboundFailure; an inbound request by the reply sent through its channel, or by nothing when
// the channel is dropped.
//
// Threading: one owner drives the exchanges, one call at a time. The reply channels it hands
// out are the exception: they may be used, copied and dropped from any thread (see ReplyChannel).

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/p2p/byte_order.hpp"
#include "platform/p2p/request_response/config.hpp"

namespace p2p::request_response {

using PeerKey = Bytes;  // a peer id in its binary (multihash) form
using Instant = std::chrono::steady_clock::time_point;
using RequestId = std::uint64_t;
using InboundId = std::uint64_t;

enum class OutboundFailureKind {
  kTimeout,
  kUnsupportedProtocols,
  kDialFailure,
  kConnectionClosed,
  kIo,  // the stream broke, or the reply was malformed or too large
};

enum class InboundFailureKind {
  kTimeout,
  kConnectionClosed,
  kIo,                // the stream broke, or the request was malformed or too large
  kResponseOmission,  // the reply channel was dropped unanswered
};

struct ReplyOutbox;

// The one way to answer an inbound request. Copies share one channel; once the last copy is
// gone unused, nothing is answered: the stream is reset and the requester sees its request fail.
//
// Thread safety: send, copies and the last drop may happen on any thread, at the same time as
// the exchanges' owner works: the reply (or its omission) is queued for the exchanges, which
// takes it at its next poll, and the reply waker tells the owner to poll.
class ReplyChannel {
 public:
  ReplyChannel(std::weak_ptr<ReplyOutbox> outbox, InboundId id);

  // Sends `json` as the reply. False when a copy of the channel was used already or the
  // exchanges are gone.
  bool send(std::string json);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct InboundRequest {
  PeerKey peer;
  InboundId id;
  std::string request;  // the JSON text inside the envelope
  ReplyChannel channel;
};

struct Response {
  PeerKey peer;
  RequestId id;
  std::string response;  // the JSON text inside the envelope
};

struct OutboundFailure {
  PeerKey peer;
  RequestId id;
  OutboundFailureKind kind;
};

struct InboundFailure {
  PeerKey peer;
  InboundId id;
  InboundFailureKind kind;
};

struct ResponseSent {
  PeerKey peer;
  InboundId id;
};

using Event = std::variant<InboundRequest, Response, OutboundFailure, InboundFailure, ResponseSent>;

// Open a stream to `peer` for the protocol, write `request` whole, close the write side and
// read the reply to its end (at most the response limit).
struct OpenStream {
  PeerKey peer;
  RequestId id;
  Bytes request;
};

// Write `response` whole on the inbound stream, then close it.
struct WriteResponse {
  InboundId id;
  Bytes response;
};

struct ResetOutbound {
  RequestId id;
};

struct ResetInbound {
  InboundId id;
};

struct DialPeer {
  PeerKey peer;
};

using Action =
    std::variant<OpenStream, WriteResponse, ResetOutbound, ResetInbound, DialPeer, Event>;

class Exchanges {
 public:
  explicit Exchanges(Config config);
  Exchanges(const Exchanges&) = delete;
  Exchanges& operator=(const Exchanges&) = delete;

  // Called after a reply channel queued its reply or its omission, on the thread that did so;
  // the owner should then poll. Set it before the first InboundRequest is polled.
  void set_reply_waker(std::function<void()> wake);

  void on_peer_connected(const PeerKey& peer);
  // Every request on the peer's connection fails with kConnectionClosed.
  void on_peer_disconnected(const PeerKey& peer);
  // Requests waiting for the connection fail with kDialFailure.
  void on_dial_failure(const PeerKey& peer);

  // Sends `json` to `peer` as a request; dials first when the peer is not connected, and waits
  // for a free stream when the peer has max_concurrent_streams open.
  RequestId send_request(const PeerKey& peer, std::string_view json, Instant now);

  // The reply stream of `id` ended; `reply` is what its StreamReader gave.
  void on_outbound_read(RequestId id, const std::expected<std::string, Error>& reply);
  // The peer of `id` supports none of the protocols.
  void on_outbound_unsupported(RequestId id);
  // The stream of `id` broke before a reply was read.
  void on_outbound_io_error(RequestId id);
  // The connection carrying `id` closed (the peer may still have another).
  void on_outbound_connection_closed(RequestId id);

  // A peer opened a stream for the protocol. std::nullopt when the peer has too many streams
  // open; the host then resets the stream.
  std::optional<InboundId> on_inbound_stream(const PeerKey& peer, Instant now);
  // The request stream `id` was read to its end; `request` is what its StreamReader gave.
  void on_inbound_read(InboundId id, const std::expected<std::string, Error>& request);
  // The reply of `id` was written and the stream closed.
  void on_response_written(InboundId id);
  void on_inbound_io_error(InboundId id);
  void on_inbound_connection_closed(InboundId id);

  // Fails every stream whose time-out has passed at `now`.
  void tick(Instant now);

  std::optional<Action> poll();

 private:
  struct Outbound {
    PeerKey peer;
    Bytes request;
    Instant deadline;
    bool open = false;
  };
  struct Inbound {
    PeerKey peer;
    Instant deadline;
    bool replied = false;
  };

  void start_waiting(const PeerKey& peer);
  std::size_t open_streams(const PeerKey& peer) const;
  void fail_outbound(RequestId id, OutboundFailureKind kind);
  void fail_inbound(InboundId id, InboundFailureKind kind);
  void take_replies();

  Config config_;
  std::shared_ptr<ReplyOutbox> outbox_;
  std::set<PeerKey, BytesLess> connected_;
  std::set<PeerKey, BytesLess> dialling_;
  std::map<RequestId, Outbound> outbound_;
  std::map<InboundId, Inbound> inbound_;
  // No exchange that can still time out has an earlier deadline (one that ended may have had
  // it): tick looks at the exchanges only once this has passed.
  Instant next_deadline_ = Instant::max();
  RequestId next_request_ = 1;
  InboundId next_inbound_ = 1;
  std::deque<Action> actions_;
  // Where take_replies moves the outbox's replies; a member so that its memory is kept.
  std::vector<std::pair<InboundId, std::optional<std::string>>> taken_replies_;
};

}  // namespace p2p::request_response
