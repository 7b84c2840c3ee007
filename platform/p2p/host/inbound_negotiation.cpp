#include "platform/p2p/host/inbound_negotiation.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <mutex>

#include "platform/p2p/host/connection.hpp"
#include "platform/p2p/host/host_state.hpp"
#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/runtime/unhandled_failure.hpp"

namespace p2p {

namespace {

// Counts a negotiation out when its coroutine ends, however it ends.
struct NegotiationEnd {
  explicit NegotiationEnd(InboundNegotiations& counted) : negotiations(counted) {}
  NegotiationEnd(const NegotiationEnd&) = delete;
  NegotiationEnd& operator=(const NegotiationEnd&) = delete;
  ~NegotiationEnd() {
    {
      std::lock_guard lock(negotiations.ended.mutex());
      --negotiations.running;
    }
    negotiations.ended.notify_all();
  }
  InboundNegotiations& negotiations;
};

// Cancels the negotiations whose deadline has passed; each then ends as one that timed out.
void expire_negotiations(InboundNegotiations& negotiations) {
  const auto now = runtime::Clock::now();
  while (!negotiations.pending.empty() && negotiations.pending.begin()->second.deadline <= now) {
    auto cancel = std::move(negotiations.pending.begin()->second.cancel);
    negotiations.pending.erase(negotiations.pending.begin());
    cancel->emit(boost::asio::cancellation_type::terminal);
  }
}

// Sets the connection's timer for its oldest negotiation, unless it is set or none is left.
void arm_negotiation_timer(HostState& host, const std::shared_ptr<Connection>& connection) {
  auto& negotiations = connection->negotiations;
  if (negotiations.timer_armed || negotiations.pending.empty()) {
    return;
  }
  if (!negotiations.timer) {
    negotiations.timer.emplace(host.strand);
  }
  negotiations.timer_armed = true;
  negotiations.timer->expires_at(negotiations.pending.begin()->second.deadline);
  negotiations.timer->async_wait(
      [weak_host = host.weak_from_this(),
       weak_connection = std::weak_ptr<Connection>(connection)](boost::system::error_code error) {
        auto alive = weak_host.lock();
        auto owner = weak_connection.lock();
        if (!alive || !owner) {
          return;
        }
        owner->negotiations.timer_armed = false;
        if (!error) {
          expire_negotiations(owner->negotiations);
        }
        arm_negotiation_timer(*alive, owner);
      });
}

// Hands a negotiated stream to the behaviour or the application that registered `protocol`;
// resets it when neither takes it.
Awaitable<void> hand_over(HostState& host, const std::shared_ptr<Connection>& connection,
                          const std::string& protocol, std::unique_ptr<MuxedStream> stream) {
  // A behaviour takes the stream even while the connection closes: the close tells it only
  // after this (it waits for every negotiation), so it ends what the stream carried.
  if (auto route = host.behaviour_routes.find(protocol); route != host.behaviour_routes.end()) {
    for (auto& slot : connection->slots) {
      if (slot.behaviour == route->second) {
        slot.handler->on_inbound_stream(
            protocol, paced(std::move(stream), connection->events, host.events_waiting));
      }
    }
    host.poll_behaviours();
    co_return;
  }
  if (connection->closing) {
    co_await stream->reset();
    co_return;
  }
  if (auto sender = host.app_route(protocol)) {
    auto sent = sender->send(
        InboundStream{connection->info.peer, connection->info.id, protocol, std::move(stream)});
    if (sent) {
      co_return;
    }
    stream = std::move(sent.error().value.stream);
  }
  co_await stream->reset();
}

Awaitable<void> negotiate_inbound(HostState& host, std::shared_ptr<Connection> connection,
                                  std::unique_ptr<MuxedStream> stream, std::uint64_t key) {
  auto self = host.shared_from_this();
  auto& negotiations = connection->negotiations;
  const NegotiationEnd counted(negotiations);
  const auto protocols = host.inbound_protocols();
  std::optional<Result<std::string>> chosen;
  try {
    chosen = co_await multistream::select_inbound(*stream, *protocols);
  } catch (...) {
    // Only the connection's timer cancels a negotiation, and it takes the entry as it does.
    if (!runtime::is_cancellation(std::current_exception()) || negotiations.pending.contains(key)) {
      throw;
    }
  }
  if (negotiations.pending.erase(key) == 0) {
    // It ran out (what it chose meanwhile, if anything, comes too late); the reset below must
    // not be cancelled as well.
    chosen.reset();
    co_await boost::asio::this_coro::reset_cancellation_state();
  }
  --negotiations.negotiating;
  if (!chosen || !*chosen) {
    co_await stream->reset();
    co_return;
  }
  co_await hand_over(host, connection, **chosen, std::move(stream));
}

void start_negotiation(HostState& host, const std::shared_ptr<Connection>& connection,
                       std::unique_ptr<MuxedStream> stream) {
  auto& negotiations = connection->negotiations;
  {
    std::lock_guard lock(negotiations.ended.mutex());
    ++negotiations.running;
  }
  const std::uint64_t key = negotiations.next_key++;
  auto cancel = std::make_shared<boost::asio::cancellation_signal>();
  negotiations.pending.emplace(
      key, InboundNegotiations::Pending{
               runtime::Clock::now() + host.parts.config.negotiation_timeout, cancel});
  arm_negotiation_timer(host, connection);
  // The signal lives until the coroutine has ended: its slot is the coroutine's.
  auto& slot_owner = *cancel;
  boost::asio::co_spawn(host.strand, negotiate_inbound(host, connection, std::move(stream), key),
                        boost::asio::bind_cancellation_slot(
                            slot_owner.slot(), [cancel = std::move(cancel)](std::exception_ptr e) {
                              runtime::report_unhandled_failure(std::move(e));
                            }));
}

}  // namespace

Awaitable<void> InboundNegotiations::none_running() {
  co_await ended.wait_until([this] { return running == 0; });
}

Awaitable<void> accept_inbound_streams(HostState& host, std::shared_ptr<Connection> connection) {
  for (;;) {
    auto stream = co_await connection->muxer->accept_stream();
    if (!stream) {
      const bool clean = stream.error().kind == ErrorKind::kClosed;
      host.run(host.pool.close(connection->info.id,
                               clean ? std::nullopt : std::optional<Error>(stream.error())));
      co_return;
    }
    auto counted_stream = counted(std::move(*stream), connection->streams);
    if (connection->negotiations.negotiating >= host.parts.config.max_negotiating_inbound_streams) {
      co_await counted_stream->reset();
      continue;
    }
    ++connection->negotiations.negotiating;
    start_negotiation(host, connection, std::move(counted_stream));
  }
}

}  // namespace p2p
