#pragma once
// Inbound streams of a connection: each is accepted from the muxer, its protocol negotiated
// against the behaviours' and the application's protocols within HostConfig::negotiation_timeout,
// and it is routed to the behaviour or the application that registered the protocol (or reset).
// At most HostConfig::max_negotiating_inbound_streams negotiate at once on one connection; the
// others are reset as they come.
//
// Thread safety: everything here runs on the host strand, except where InboundNegotiations says
// otherwise. Lifetime: the connection's tasks (which run these) end before the host does.

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "platform/p2p/core/muxer.hpp"
#include "platform/runtime/async_condition.hpp"
#include "platform/runtime/sleep.hpp"

namespace p2p {

class HostState;
struct Connection;

// One connection's inbound negotiations. Touched on the host strand, but for `running`.
struct InboundNegotiations {
  std::size_t negotiating = 0;  // not yet chosen or run out
  // Negotiations whose protocol negotiation has not ended, in the order they came (and so by
  // deadline: each has HostConfig::negotiation_timeout). One timer for the connection runs them
  // out, instead of a timer raced against every stream.
  struct Pending {
    runtime::Clock::time_point deadline;
    std::shared_ptr<boost::asio::cancellation_signal> cancel;  // bound to its coroutine
  };
  std::map<std::uint64_t, Pending> pending;
  std::uint64_t next_key = 0;
  std::optional<boost::asio::steady_timer> timer;  // made with the first stream
  bool timer_armed = false;
  // Negotiations still running (routing their stream included), under the mutex of `ended`: a
  // close waits for them, so that a stream negotiated as the remote went reaches its behaviour
  // before the close does, and its exchange fails as one the close ended.
  std::size_t running = 0;
  runtime::AsyncCondition ended;

  // Answers once no negotiation runs.
  Awaitable<void> none_running();
};

// Accepts the connection's inbound streams until its muxer ends, then closes the connection
// (with the muxer's error as the cause, unless it ended cleanly). Runs among the connection's
// tasks, so the connection's close aborts it.
Awaitable<void> accept_inbound_streams(HostState& host, std::shared_ptr<Connection> connection);

}  // namespace p2p
