/*
 * Moves RPCs between the behaviour and one connection's streams. on_message charges each RPC's
 * framed size to the urgent or the ordinary budget and sends it through a channel to the
 * write_rpcs coroutine, which sorts it into two queues and gives the bytes back once their write
 * has ended. Each inbound stream gets its own read_rpcs with its own framing, so partial frames of
 * two streams never mix. The budgets are plain integers changed by both on_message and the writer,
 * so the two must not run in parallel. on_start must come before on_inbound_stream, which uses the
 * context it stores.
 */
#include "platform/p2p/gossipsub/stream_handler.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/p2p/gossipsub/rpc_framing.hpp"

namespace p2p::gossipsub {
namespace {

constexpr std::size_t kReadChunk = 16 * 1024;

}  // namespace

// Delegates so that the channel exists as one pair before its two ends are moved into separate
// members.
StreamHandler::StreamHandler(const Config& config,
                             std::shared_ptr<std::atomic<std::uint64_t>> dropped)
    : StreamHandler(config, std::move(dropped), runtime::make_channel<Queued>()) {}

StreamHandler::StreamHandler(const Config& config,
                             std::shared_ptr<std::atomic<std::uint64_t>> dropped,
                             std::pair<runtime::Sender<Queued>, runtime::Receiver<Queued>> channel)
    : max_transmit_size_(config.max_transmit_size),
      max_queued_size_(config.max_outbound_queue_size),
      urgent_(config.urgent),
      dropped_(std::move(dropped)),
      outbox_(std::move(channel.first)),
      pending_(std::move(channel.second)) {}

void StreamHandler::on_start(ConnectionContext& context) {
  context_ = &context;
  context.spawn(write_rpcs());
}

void StreamHandler::on_inbound_stream(std::string_view, std::unique_ptr<MuxedStream> stream) {
  context_->spawn(read_rpcs(std::move(stream)));
}

bool StreamHandler::is_urgent(const Rpc& rpc) const {
  // One urgent message makes the whole RPC urgent; with no `urgent` function configured, none is.
  return urgent_ && std::ranges::any_of(rpc.publish, urgent_);
}

void StreamHandler::on_message(OutboundRpc message) {
  const std::size_t size = framed_size(message.rpc);
  const bool urgent = is_urgent(message.rpc);
  std::size_t& queued = urgent ? urgent_size_ : queued_size_;
  // With a bound of 16,384 and 16,300 bytes queued, an RPC of 84 still fits and one of 85 is
  // dropped.
  if (queued + size > max_queued_size_) {
    dropped_->fetch_add(1);
    return;
  }
  // Fails only after the writer gave up on the connection; the RPC is then dropped.
  if (outbox_.send(Queued{std::move(message.rpc), size, urgent})) {
    queued += size;
  }
}

void StreamHandler::take_pending() {
  while (auto more = pending_.try_recv()) {
    (more->urgent ? urgent_rpcs_ : other_rpcs_).push_back(std::move(*more));
  }
}

Awaitable<void> StreamHandler::write_rpcs() {
  gossipsub::RpcFraming framing(max_transmit_size_);
  std::unique_ptr<MuxedStream> stream;
  while (auto first = co_await pending_.recv()) {
    (first->urgent ? urgent_rpcs_ : other_rpcs_).push_back(std::move(*first));
    // The stream is opened for the first RPC and then kept, so a connection with nothing to send
    // opens none.
    if (!stream) {
      auto opened = co_await context_->open_stream(std::string(kProtocolV11));
      // Only an unsupported protocol leads to the older one; another error ends the writer.
      if (!opened && opened.error().kind == p2p::ErrorKind::kUnsupported) {
        opened = co_await context_->open_stream(std::string(kProtocolV10));
      }
      if (!opened) {
        // Makes later sends fail, so on_message stops charging for RPCs nobody will write.
        pending_.close();
        co_return;
      }
      stream = std::move(*opened);
    }
    take_pending();
    while (!urgent_rpcs_.empty() || !other_rpcs_.empty()) {
      // Every urgent RPC, then the others up to about one frame's worth.
      std::size_t urgent_batch = 0;
      std::size_t other_batch = 0;
      for (; !urgent_rpcs_.empty(); urgent_rpcs_.pop_front()) {
        urgent_batch += urgent_rpcs_.front().size;
        framing.queue(urgent_rpcs_.front().rpc);
      }
      // The batch is tested before an RPC is added, so even a large one makes progress. With a
      // limit of 1,024 and RPCs of 300 bytes, four go out, 1,200 in all.
      while (!other_rpcs_.empty() && other_batch < max_transmit_size_) {
        other_batch += other_rpcs_.front().size;
        framing.queue(other_rpcs_.front().rpc);
        other_rpcs_.pop_front();
      }
      const bool written = (co_await stream->write_all(framing.take_outbound())).has_value();
      // Given back only now, so that bytes in a stalled write still count against the bound.
      urgent_size_ -= urgent_batch;
      queued_size_ -= other_batch;
      if (!written) {
        pending_.close();
        co_return;
      }
      // RPCs that arrived during the write are sorted in here, which lets an urgent one pass the
      // others still waiting.
      take_pending();
    }
  }
}

Awaitable<void> StreamHandler::read_rpcs(std::unique_ptr<MuxedStream> stream) {
  gossipsub::RpcFraming framing(max_transmit_size_);
  std::array<std::uint8_t, kReadChunk> buffer{};
  while (true) {
    auto got = co_await stream->read_some(buffer);
    if (!got || *got == 0) {
      co_return;
    }
    auto rpcs = framing.on_inbound_bytes(std::span(buffer).first(*got));
    // The framing cannot go on after an error, so this stream is reset; other streams have readers
    // of their own.
    if (!rpcs) {
      (void)co_await stream->reset();
      co_return;
    }
    for (auto& rpc : *rpcs) {
      emit(*context_, InboundRpc{std::move(rpc)});
    }
  }
}

}  // namespace p2p::gossipsub
