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
    room = --waiting_ < limit_;
  }
  if (room) {
    condition_.notify_all();
  }
}

bool EventGate::has_room() {
  std::lock_guard lock(condition_.mutex());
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
  PacedStream(std::unique_ptr<MuxedStream> inner, std::shared_ptr<EventGate> gate)
      : ForwardingStream(std::move(inner)), gate_(std::move(gate)) {}

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    co_await gate_->wait_for_room();
    co_return co_await inner().read_some(buffer);
  }

 private:
  std::shared_ptr<EventGate> gate_;
};

}  // namespace

std::unique_ptr<MuxedStream> paced(std::unique_ptr<MuxedStream> stream,
                                   std::shared_ptr<EventGate> gate) {
  return std::make_unique<PacedStream>(std::move(stream), std::move(gate));
}

}  // namespace p2p
