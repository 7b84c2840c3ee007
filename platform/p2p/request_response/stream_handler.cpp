#include "platform/p2p/request_response/stream_handler.hpp"

#include <memory>
#include <span>
#include <utility>

#include "platform/p2p/request_response/stream_reader.hpp"

namespace p2p::request_response {
namespace {

constexpr std::size_t kReadChunk = 16 * 1024;

// Reads `stream` to its end through `reader`: the stream's own failure as the outer error, a
// size over the reader's limit or a malformed envelope as the inner one.
Awaitable<Result<std::expected<std::string, Error>>> read_to_end(MuxedStream& stream,
                                                                 StreamReader& reader) {
  // Not zeroed, and not in the coroutine's frame: a request is far smaller than a chunk, and
  // clearing 16 KiB per stream cost more than the rest of reading it.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadChunk);
  const std::span<std::uint8_t> chunk(buffer.get(), kReadChunk);
  while (true) {
    auto got = co_await stream.read_some(chunk);
    if (!got) {
      co_return std::unexpected(got.error());
    }
    if (*got == 0) {
      co_return reader.on_end();
    }
    if (auto taken = reader.on_data(chunk.first(*got)); !taken) {
      co_return std::expected<std::string, Error>(std::unexpected(taken.error()));
    }
  }
}

// A stream that failed because its connection ended: the connection's close reports every
// exchange on it (kConnectionClosed), so the stream's own failure is not reported as well.
bool connection_ended(const p2p::Error& error) {
  return error.kind == p2p::ErrorKind::kClosed;
}

// Writes the request whole, ends this side's writing, and reads the reply to its end.
Awaitable<Result<std::expected<std::string, Error>>> send_and_read_reply(MuxedStream& stream,
                                                                         const Bytes& request,
                                                                         StreamReader& reader) {
  auto sent = co_await stream.write_all_and_close(request);
  if (!sent) {
    co_return std::unexpected(sent.error());
  }
  co_return co_await read_to_end(stream, reader);
}

}  // namespace

StreamHandler::StreamHandler(Config config) : config_(std::move(config)) {}

void StreamHandler::on_inbound_stream(std::string_view, std::unique_ptr<MuxedStream> stream) {
  if (inbound_.size() >= config_.max_concurrent_streams) {
    context_->spawn(refuse(std::move(stream)));
    return;
  }
  const std::uint64_t key = next_stream_++;
  inbound_.emplace(key, std::move(stream));
  emit(*context_, InboundOpened{key});
  context_->spawn(read_request(key));
}

void StreamHandler::on_message(HandlerMessage message) {
  if (auto* send = std::get_if<SendRequest>(&message)) {
    context_->spawn(request(std::move(*send)));
  } else if (auto* cancel = std::get_if<CancelRequest>(&message)) {
    if (auto stream = outbound_.find(cancel->id); stream != outbound_.end()) {
      std::shared_ptr<MuxedStream> open = std::move(stream->second);
      outbound_.erase(stream);
      context_->spawn([](std::shared_ptr<MuxedStream> target) -> Awaitable<void> {
        (void)co_await target->reset();
      }(std::move(open)));
    }
  } else if (auto* write = std::get_if<WriteReply>(&message)) {
    context_->spawn(reply(write->stream, std::move(write->reply)));
  } else if (auto* refusal = std::get_if<RefuseStream>(&message)) {
    if (auto stream = inbound_.find(refusal->stream); stream != inbound_.end()) {
      auto owned = std::move(stream->second);
      inbound_.erase(stream);
      context_->spawn(refuse(std::move(owned)));
    }
  }
}

Awaitable<void> StreamHandler::request(SendRequest request) {
  auto opened = co_await context_->open_stream(config_.protocol);
  if (!opened) {
    if (opened.error().kind == p2p::ErrorKind::kUnsupported) {
      emit(*context_, RequestUnsupported{request.id});
    } else if (!connection_ended(opened.error())) {
      emit(*context_, RequestBroken{request.id});
    }
    co_return;
  }
  std::shared_ptr<MuxedStream> stream = std::move(*opened);
  outbound_[request.id] = stream;
  StreamReader reader(EnvelopeKind::kResponse, config_.max_response_size);
  auto reply = co_await send_and_read_reply(*stream, request.request, reader);
  // A cancelled request has been reported already; its stream was reset under the read.
  if (outbound_.erase(request.id) == 0) {
    co_return;
  }
  if (!reply) {
    // A stream of a protocol the peer accepted before is selected lazily: a refusal shows here.
    if (reply.error().kind == p2p::ErrorKind::kUnsupported) {
      emit(*context_, RequestUnsupported{request.id});
    } else if (!connection_ended(reply.error())) {
      emit(*context_, RequestBroken{request.id});
    }
    co_return;
  }
  if (!*reply) {
    // A reply over the limit may still be arriving; the peer must stop sending it.
    (void)co_await stream->reset();
  }
  emit(*context_, ReplyRead{request.id, std::move(*reply)});
}

Awaitable<void> StreamHandler::read_request(std::uint64_t key) {
  std::shared_ptr<MuxedStream> stream = inbound_.at(key);
  StreamReader reader(EnvelopeKind::kRequest, config_.max_request_size);
  auto request = co_await read_to_end(*stream, reader);
  // A stream refused under the read (its time-out) has been reported already.
  if (!inbound_.contains(key)) {
    co_return;
  }
  if (request) {
    emit(*context_, RequestRead{key, std::move(*request)});
    co_return;
  }
  inbound_.erase(key);
  if (!connection_ended(request.error())) {
    emit(*context_, InboundBroken{key});
  }
}

Awaitable<void> StreamHandler::reply(std::uint64_t key, Bytes reply) {
  auto entry = inbound_.find(key);
  if (entry == inbound_.end()) {
    co_return;
  }
  std::shared_ptr<MuxedStream> stream = std::move(entry->second);
  inbound_.erase(entry);
  auto written = co_await stream->write_all_and_close(reply);
  if (written) {
    emit(*context_, ReplyWritten{key});
  } else if (!connection_ended(written.error())) {
    emit(*context_, InboundBroken{key});
  }
}

Awaitable<void> StreamHandler::refuse(std::shared_ptr<MuxedStream> stream) {
  (void)co_await stream->reset();
}

}  // namespace p2p::request_response
