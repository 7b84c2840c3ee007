/*
 * Keeps a count of waiting events under the condition's mutex and makes stream reads wait on it.
 * Producers call event_queued(), consumers event_taken(), and a PacedStream passes two such gates
 * before it reads.
 */
#include "platform/p2p/host/event_gate.hpp"

#include "platform/p2p/host/forwarding_stream.hpp"

namespace p2p {

void EventGate::event_queued() {
  std::lock_guard lock(condition_.mutex());
  ++waiting_;
}

void EventGate::event_taken() {
  bool room = false;
  {
    std::lock_guard lock(condition_.mutex());
    // With a limit of 4, going from 4 to 3 wakes the waiting reads, from 6 to 5 does not. Each
    // take needs an earlier event_queued(): the count is unsigned and would wrap below zero.
    room = --waiting_ < limit_;
  }
  if (room) {
    condition_.notify_all();
  }
}

std::size_t EventGate::waiting() {
  std::lock_guard lock(condition_.mutex());
  return waiting_;
}

bool EventGate::has_room() {
  std::lock_guard lock(condition_.mutex());
  // A limit of 0 never has room.
  return waiting_ < limit_;
}

Awaitable<void> EventGate::wait_for_room() {
  if (has_room()) {
    co_return;
  }
  co_await condition_.wait_until([this] { return waiting_ < limit_; });
}

namespace {

class PacedStream final : public ForwardingStream {
 public:
  PacedStream(std::unique_ptr<MuxedStream> inner, std::shared_ptr<EventGate> connection_gate,
              std::shared_ptr<EventGate> host_gate)
      : ForwardingStream(std::move(inner)),
        connection_gate_(std::move(connection_gate)),
        host_gate_(std::move(host_gate)) {}

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    // Only reads are paced; writes and closes go straight to the inner stream.
    co_await connection_gate_->wait_for_room();
    co_await host_gate_->wait_for_room();
    co_return co_await inner().read_some(buffer);
  }

 private:
  std::shared_ptr<EventGate> connection_gate_;
  std::shared_ptr<EventGate> host_gate_;
};

}  // namespace

std::unique_ptr<MuxedStream> paced(std::unique_ptr<MuxedStream> stream,
                                   std::shared_ptr<EventGate> connection_gate,
                                   std::shared_ptr<EventGate> host_gate) {
  return std::make_unique<PacedStream>(std::move(stream), std::move(connection_gate),
                                       std::move(host_gate));
}

}  // namespace p2p
