#pragma once

// One connection's request-response streams, one request each: the request written whole and the
// write side closed, the reply read to its end, both within the size limits. An inbound stream
// beyond max_concurrent_streams is reset at once. What it emits to its HostBehaviour and what it
// takes from it are the types below.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "platform/p2p/host/typed_behaviour.hpp"
#include "platform/p2p/request_response/errors.hpp"
#include "platform/p2p/request_response/exchanges.hpp"

namespace p2p::request_response {

// From the behaviour to a handler, and back. `stream` numbers an inbound stream within its
// connection.
struct SendRequest {
  RequestId id;
  Bytes request;
};
struct CancelRequest {
  RequestId id;
};
struct WriteReply {
  std::uint64_t stream;
  Bytes reply;
};
struct RefuseStream {
  std::uint64_t stream;
};
using HandlerMessage = std::variant<SendRequest, CancelRequest, WriteReply, RefuseStream>;

struct InboundOpened {
  std::uint64_t stream;
};
struct ReplyRead {
  RequestId id;
  std::expected<std::string, Error> reply;
};
struct RequestUnsupported {
  RequestId id;
};
struct RequestBroken {
  RequestId id;
};
struct RequestRead {
  std::uint64_t stream;
  std::expected<std::string, Error> request;
};
struct ReplyWritten {
  std::uint64_t stream;
};
struct InboundBroken {
  std::uint64_t stream;
};
using HandlerEvent = std::variant<InboundOpened, ReplyRead, RequestUnsupported, RequestBroken,
                                  RequestRead, ReplyWritten, InboundBroken>;

class StreamHandler final : public TypedHandler<HandlerEvent, HandlerMessage> {
 public:
  explicit StreamHandler(Config config);

  void on_start(ConnectionContext& context) override { context_ = &context; }
  void on_inbound_stream(std::string_view protocol, std::unique_ptr<MuxedStream> stream) override;
  void on_message(HandlerMessage message) override;

 private:
  Awaitable<void> request(SendRequest request);
  Awaitable<void> read_request(std::uint64_t stream);
  Awaitable<void> reply(std::uint64_t stream, Bytes reply);
  Awaitable<void> refuse(std::shared_ptr<MuxedStream> stream);

  Config config_;
  ConnectionContext* context_ = nullptr;
  std::uint64_t next_stream_ = 1;
  // Shared with the coroutine reading or writing each one, so a reset may reach it under a read.
  std::map<std::uint64_t, std::shared_ptr<MuxedStream>> inbound_;
  std::map<RequestId, std::shared_ptr<MuxedStream>> outbound_;  // requests awaiting replies
};

}  // namespace p2p::request_response
