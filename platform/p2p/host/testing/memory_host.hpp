#pragma once

// A stand-in for the host in tests: connected pairs of in-memory streams, and one connection
// between two behaviours whose handlers open streams to each other. Everything runs on one
// io_context, driven by polling it until a condition holds.

#include <any>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/p2p/host/behaviour.hpp"
#include "platform/p2p/host/host_event.hpp"
#include "platform/runtime/channel.hpp"

namespace p2p::testing {

// One end of an in-memory stream: what one end writes, the other reads.
class MemoryStream final : public MuxedStream {
 public:
  MemoryStream(runtime::Sender<std::vector<std::uint8_t>> out,
               runtime::Receiver<std::vector<std::uint8_t>> in)
      : out_(std::move(out)), in_(std::move(in)) {}

  static std::pair<std::unique_ptr<MemoryStream>, std::unique_ptr<MemoryStream>> pair() {
    auto [a_out, b_in] = runtime::make_channel<std::vector<std::uint8_t>>();
    auto [b_out, a_in] = runtime::make_channel<std::vector<std::uint8_t>>();
    return {std::make_unique<MemoryStream>(std::move(a_out), std::move(a_in)),
            std::make_unique<MemoryStream>(std::move(b_out), std::move(b_in))};
  }

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    while (pending_.empty()) {
      auto chunk = co_await in_.recv();
      if (!chunk) {
        co_return std::size_t{0};
      }
      pending_.insert(pending_.end(), chunk->begin(), chunk->end());
    }
    const std::size_t count = std::min(buffer.size(), pending_.size());
    std::copy_n(pending_.begin(), count, buffer.begin());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    co_return count;
  }
  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    if (!out_ || !out_->send({bytes.begin(), bytes.end()})) {
      co_return fail(ErrorKind::kClosed, "closed");
    }
    co_return Result<void>{};
  }
  Awaitable<Result<void>> close() override {
    out_.reset();
    co_return Result<void>{};
  }
  Awaitable<Result<void>> reset() override {
    out_.reset();
    in_.close();
    co_return Result<void>{};
  }
  std::uint32_t id() const override { return 1; }

 private:
  std::optional<runtime::Sender<std::vector<std::uint8_t>>> out_;
  runtime::Receiver<std::vector<std::uint8_t>> in_;
  std::deque<std::uint8_t> pending_;
};

// One side of a connection: hands handler events to its behaviour, routes the behaviour's
// messages back to the handler and keeps the events it generates, as the host would.
class MemorySide final : public ConnectionContext {
 public:
  MemorySide(boost::asio::io_context& io, std::shared_ptr<Behaviour> behaviour, PeerId remote)
      : io_(io),
        behaviour_(std::move(behaviour)),
        info_{1, std::move(remote), {}, Role::kInitiator} {}

  void start(MemorySide& remote) {
    remote_ = &remote;
    behaviour_->set_waker([this] { boost::asio::post(io_, [this] { pump(); }); });
    handler_ = std::move(*behaviour_->new_handler(info_));
    handler_->on_start(*this);
    pump();
  }

  void pump() {
    for (auto& action : behaviour_->poll_actions()) {
      if (auto* notify = std::get_if<NotifyHandlerAction>(&action)) {
        handler_->on_behaviour_message(std::move(notify->message));
      } else if (auto* event = std::get_if<GenerateEventAction>(&action)) {
        events.push_back(BehaviourEvent{std::string(behaviour_->name()), std::move(event->event)});
      }
    }
  }

  const ConnectionInfo& info() const override { return info_; }
  boost::asio::any_io_executor executor() const override { return io_.get_executor(); }
  Awaitable<Result<std::unique_ptr<MuxedStream>>> open_stream(std::string protocol) override {
    const auto supported = remote_->behaviour_->protocols();
    if (std::find(supported.begin(), supported.end(), protocol) == supported.end()) {
      co_return fail(ErrorKind::kUnsupported, "protocol not supported");
    }
    auto [local, there] = MemoryStream::pair();
    remote_->handler_->on_inbound_stream(protocol, std::move(there));
    co_return std::unique_ptr<MuxedStream>(std::move(local));
  }
  void spawn(Awaitable<void> task) override {
    boost::asio::co_spawn(io_, std::move(task), boost::asio::detached);
  }

  std::vector<BehaviourEvent> events;

 private:
  void emit(std::any event) override {
    boost::asio::post(io_, [this, event = std::move(event)]() mutable {
      behaviour_->on_handler_event(info_, std::move(event));
      pump();
    });
  }

  boost::asio::io_context& io_;
  std::shared_ptr<Behaviour> behaviour_;
  ConnectionInfo info_;
  MemorySide* remote_ = nullptr;
  std::unique_ptr<ConnectionHandler> handler_;
};

// The events of kind `Wanted` among a side's `events`, from a behaviour of type `Typed` (a
// TypedBehaviour whose events are a variant holding `Wanted`).
template <class Typed, class Wanted>
std::vector<Wanted> events_of(const std::vector<BehaviourEvent>& events) {
  std::vector<Wanted> out;
  for (const auto& raised : events) {
    if (const auto* event = Typed::event_of(raised)) {
      if (const auto* wanted = std::get_if<Wanted>(event)) {
        out.push_back(*wanted);
      }
    }
  }
  return out;
}

// Runs ready work on `io` until `done` holds; false when the work ran out first.
template <typename Done>
bool run_until(boost::asio::io_context& io, Done done) {
  for (int round = 0; round < 100'000 && !done(); ++round) {
    io.restart();
    if (io.poll() == 0 && !done()) {
      return false;
    }
  }
  return done();
}

}  // namespace p2p::testing
