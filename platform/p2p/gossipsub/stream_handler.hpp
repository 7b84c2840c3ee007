#pragma once

// One connection's gossip streams: this side writes its RPCs on one outbound stream it opens
// ("/meshsub/1.1.0", else "/meshsub/1.0.0") and reads the peer's RPCs from every stream the peer
// opened. The RPCs waiting for the outbound stream are bounded by max_outbound_queue_size: a peer
// that stops reading gets no more until its stream takes what is queued, and the RPCs refused
// meanwhile are dropped and counted. An RPC that carries a message config.urgent picks has a
// queue of the same bound of its own and is written first; the others go in writes of at most
// about max_transmit_size each, so an urgent one waits for one such write at most.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "platform/p2p/gossipsub/config.hpp"
#include "platform/p2p/gossipsub/protocol.hpp"
#include "platform/p2p/host/typed_behaviour.hpp"
#include "platform/runtime/channel.hpp"

namespace p2p::gossipsub {

// From a handler: one RPC read from the peer.
struct InboundRpc {
  Rpc rpc;
};

// To a handler: one RPC to write to the peer.
struct OutboundRpc {
  Rpc rpc;
};

class StreamHandler final : public TypedHandler<InboundRpc, OutboundRpc> {
 public:
  // Frames within config.max_transmit_size, at most config.max_outbound_queue_size waiting;
  // each RPC dropped for a full queue adds one to `dropped`.
  StreamHandler(const Config& config, std::shared_ptr<std::atomic<std::uint64_t>> dropped);

  void on_start(ConnectionContext& context) override;
  void on_inbound_stream(std::string_view protocol, std::unique_ptr<MuxedStream> stream) override;
  void on_message(OutboundRpc message) override;

 private:
  struct Queued {
    Rpc rpc;
    std::size_t size = 0;  // framed
    bool urgent = false;
  };

  StreamHandler(const Config& config, std::shared_ptr<std::atomic<std::uint64_t>> dropped,
                std::pair<runtime::Sender<Queued>, runtime::Receiver<Queued>> channel);
  Awaitable<void> write_rpcs();
  // Moves what the channel holds to the writer's queues.
  void take_pending();
  bool is_urgent(const Rpc& rpc) const;
  Awaitable<void> read_rpcs(std::unique_ptr<MuxedStream> stream);

  std::size_t max_transmit_size_;
  std::size_t max_queued_size_;
  UrgentFn urgent_;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
  ConnectionContext* context_ = nullptr;
  runtime::Sender<Queued> outbox_;
  runtime::Receiver<Queued> pending_;
  // Framed bytes queued and in the write under way, of the urgent RPCs and of the others.
  std::size_t queued_size_ = 0;
  std::size_t urgent_size_ = 0;
  // The writer's: what it took from the channel and has not written yet.
  std::deque<Queued> urgent_rpcs_;
  std::deque<Queued> other_rpcs_;
};

}  // namespace p2p::gossipsub
