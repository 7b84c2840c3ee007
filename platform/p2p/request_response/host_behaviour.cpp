#include "platform/p2p/request_response/host_behaviour.hpp"

#include <memory>
#include <span>
#include <utility>

namespace p2p::request_response {
namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::chrono::seconds kTickInterval{1};

Instant now() {
  return std::chrono::steady_clock::now();
}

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

HostBehaviour::HostBehaviour(boost::asio::any_io_executor executor, Config config)
    : config_(config), core_(std::move(config)), timer_(std::move(executor)) {}

void HostBehaviour::set_waker(std::function<void()> wake) {
  wake_ = std::move(wake);
  core_.set_reply_waker(wake_);
  arm_timer();
}

void HostBehaviour::arm_timer() {
  timer_.expires_after(kTickInterval);
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
    auto self = weak.lock();
    if (error || !self) {
      return;
    }
    self->wake_();
    self->arm_timer();
  });
}

Result<std::unique_ptr<HostBehaviour::Handler>> HostBehaviour::make_handler(
    const ConnectionInfo& info) {
  auto [entry, first] =
      connected_.try_emplace(info.peer.bytes(), info.peer, std::set<ConnectionId>{});
  entry->second.second.insert(info.id);
  if (first) {
    core_.on_peer_connected(info.peer.bytes());
  }
  return std::make_unique<StreamHandler>(config_);
}

void HostBehaviour::on_connection_closed(const ConnectionInfo& info) {
  // Exchanges on this connection fail here, even while the peer keeps another connection.
  std::erase_if(inbound_by_stream_,
                [&](const auto& entry) { return entry.first.first == info.id; });
  for (auto route = outbound_.begin(); route != outbound_.end();) {
    if (route->second.connection == info.id) {
      core_.on_outbound_connection_closed(route->first);
      route = outbound_.erase(route);
    } else {
      ++route;
    }
  }
  for (auto route = inbound_.begin(); route != inbound_.end();) {
    if (route->second.connection == info.id) {
      core_.on_inbound_connection_closed(route->first);
      route = inbound_.erase(route);
    } else {
      ++route;
    }
  }
  auto entry = connected_.find(info.peer.bytes());
  if (entry == connected_.end()) {
    return;
  }
  entry->second.second.erase(info.id);
  if (entry->second.second.empty()) {
    connected_.erase(entry);
    core_.on_peer_disconnected(info.peer.bytes());
  }
}

void HostBehaviour::on_event(const ConnectionInfo& info, HandlerEvent event) {
  if (const auto* read = std::get_if<ReplyRead>(&event)) {
    outbound_.erase(read->id);
    core_.on_outbound_read(read->id, read->reply);
  } else if (const auto* unsupported = std::get_if<RequestUnsupported>(&event)) {
    outbound_.erase(unsupported->id);
    core_.on_outbound_unsupported(unsupported->id);
  } else if (const auto* broken = std::get_if<RequestBroken>(&event)) {
    outbound_.erase(broken->id);
    core_.on_outbound_io_error(broken->id);
  } else {
    on_inbound_event(info, event);
  }
}

void HostBehaviour::on_inbound_event(const ConnectionInfo& info, const HandlerEvent& event) {
  if (const auto* opened = std::get_if<InboundOpened>(&event)) {
    const Route route{info.peer, info.id, opened->stream};
    auto id = core_.on_inbound_stream(info.peer.bytes(), now());
    if (!id) {
      pending_refusals_.push_back(route);
      return;
    }
    inbound_.emplace(*id, route);
    inbound_by_stream_[{info.id, opened->stream}] = *id;
    return;
  }
  std::uint64_t stream = 0;
  if (const auto* read = std::get_if<RequestRead>(&event)) {
    stream = read->stream;
  } else if (const auto* written = std::get_if<ReplyWritten>(&event)) {
    stream = written->stream;
  } else {
    stream = std::get<InboundBroken>(event).stream;
  }
  auto entry = inbound_by_stream_.find({info.id, stream});
  if (entry == inbound_by_stream_.end()) {
    return;  // failed already (a time-out or the stream limit)
  }
  const InboundId id = entry->second;
  if (const auto* read = std::get_if<RequestRead>(&event)) {
    core_.on_inbound_read(id, read->request);
    return;
  }
  inbound_by_stream_.erase(entry);
  inbound_.erase(id);
  if (std::holds_alternative<ReplyWritten>(event)) {
    core_.on_response_written(id);
  } else {
    core_.on_inbound_io_error(id);
  }
}

RequestId HostBehaviour::send_request(const PeerId& peer, std::string_view json) {
  return core_.send_request(peer.bytes(), json, now());
}

void HostBehaviour::notify(const Route& route, HandlerMessage message, Actions& actions) {
  actions.notify(route.peer, route.connection, std::move(message));
}

void HostBehaviour::poll(Actions& actions) {
  core_.tick(now());
  for (const Route& route : std::exchange(pending_refusals_, {})) {
    notify(route, RefuseStream{route.stream}, actions);
  }
  while (auto action = core_.poll()) {
    if (auto* open = std::get_if<OpenStream>(&*action)) {
      auto peer = connected_.find(open->peer);
      if (peer == connected_.end()) {
        core_.on_peer_disconnected(open->peer);
        continue;
      }
      const Route route{peer->second.first, *peer->second.second.begin(), 0};
      outbound_.emplace(open->id, route);
      notify(route, SendRequest{open->id, std::move(open->request)}, actions);
    } else if (auto* reset = std::get_if<ResetOutbound>(&*action)) {
      if (auto route = outbound_.find(reset->id); route != outbound_.end()) {
        notify(route->second, CancelRequest{reset->id}, actions);
        outbound_.erase(route);
      }
    } else if (auto* write = std::get_if<WriteResponse>(&*action)) {
      if (auto route = inbound_.find(write->id); route != inbound_.end()) {
        notify(route->second, WriteReply{route->second.stream, std::move(write->response)},
               actions);
      }
    } else if (auto* refuse = std::get_if<ResetInbound>(&*action)) {
      if (auto route = inbound_.find(refuse->id); route != inbound_.end()) {
        notify(route->second, RefuseStream{route->second.stream}, actions);
        inbound_by_stream_.erase({route->second.connection, route->second.stream});
        inbound_.erase(route);
      }
    } else if (auto* dial = std::get_if<DialPeer>(&*action)) {
      core_.on_dial_failure(dial->peer);
    } else if (auto* event = std::get_if<Event>(&*action)) {
      actions.generate(std::move(*event));
    }
  }
}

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
