/*
 * Keeps the host's open connections from upgrade to close and carries calls between them and the
 * behaviours. add() makes one handler per behaviour, registers the connection and starts its
 * tasks; from then on handlers open streams, spawn tasks and emit events through a HandlerContext.
 * The idle watch, disconnect(), close_matching() and stop() all end in close(), which ends a
 * connection's tasks before it destroys the handlers they may use. The connection map has no lock
 * and belongs to the host strand, while the set of connected peers has a mutex of its own. Code
 * that awaits must expect the map to have changed when it resumes.
 */
#include "platform/p2p/host/connection_pool.hpp"

#include <boost/asio/post.hpp>
#include <vector>

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/host/event_gate.hpp"
#include "platform/p2p/host/host_state.hpp"
#include "platform/p2p/host/inbound_negotiation.hpp"
#include "platform/p2p/host/lazy_selection.hpp"
#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/runtime/sleep.hpp"

namespace p2p {

namespace errors = host_errors;

namespace {

// Owned by its connection, so it holds the connection weakly: a strong reference would keep a
// connection that never started (one a later behaviour refused) alive for ever.
class HandlerContext final : public ConnectionContext {
 public:
  HandlerContext(std::weak_ptr<HostState> host, const std::shared_ptr<Connection>& connection,
                 Behaviour* behaviour)
      : host_(std::move(host)),
        connection_(connection),
        info_(connection->info),
        behaviour_(behaviour) {}

  // Returns the context's own copy, so it needs no lock on the connection.
  const ConnectionInfo& info() const override { return info_; }

  boost::asio::any_io_executor executor() const override {
    auto host = host_.lock();
    return host ? host->strand : boost::asio::any_io_executor{};
  }

  Awaitable<Result<std::unique_ptr<MuxedStream>>> open_stream(std::string protocol) override {
    auto host = host_.lock();
    auto connection = connection_.lock();
    // A connection that is closing counts as gone, so no new stream starts while close() is ending
    // the others. The two locked pointers keep host and connection alive across the await below.
    if (!host || !connection || connection->closing) {
      co_return fail(ErrorKind::kClosed, errors::kNotConnected);
    }
    auto stream = co_await host->pool.open_on(connection, std::move(protocol));
    if (!stream) {
      co_return stream;
    }
    // The wrapped stream makes reads wait while too many of the connection's events are still
    // untaken, so a fast peer cannot fill the queue without limit.
    co_return paced(std::move(*stream), connection->events, host->events_waiting);
  }

  void spawn(Awaitable<void> task) override {
    auto host = host_.lock();
    auto connection = connection_.lock();
    // Otherwise the task is dropped without running: close() is already joining the task set, and
    // a task added later could outlive its handler.
    if (host && connection && !connection->closing) {
      connection->tasks.spawn(host->strand, std::move(task));
    }
  }

 private:
  void emit(std::any event) override {
    auto host = host_.lock();
    auto connection = connection_.lock();
    if (!host || !connection) {
      return;
    }
    // Counted before posting and taken off just before the behaviour gets it, so the gate's count
    // is what was emitted but not yet handed over.
    connection->events->event_queued();
    // Posted rather than called, so the behaviour is never entered from inside the handler's own
    // call. The captured pointers keep host and connection alive until it runs. Unlike spawn(),
    // emitting does not test `closing`, so a handler's last events still reach its behaviour.
    boost::asio::post(host->strand, [host, connection, behaviour = behaviour_,
                                     event = std::move(event)]() mutable {
      connection->events->event_taken();
      behaviour->on_handler_event(connection->info, std::move(event));
      // The behaviour may have queued actions in answer to the event.
      host->poll_behaviours();
    });
  }

  std::weak_ptr<HostState> host_;
  std::weak_ptr<Connection> connection_;
  ConnectionInfo info_;
  Behaviour* behaviour_;
};

}  // namespace

Result<PeerId> ConnectionPool::add(UpgradedConnection upgraded, Role role,
                                   std::optional<Multiaddr> dialled,
                                   std::unique_ptr<InboundPlace> inbound_place) {
  auto connection = std::make_shared<Connection>(
      ConnectionInfo{next_connection_++, upgraded.peer, upgraded.remote_address, role},
      host_.parts.config.connection_event_buffer);
  connection->muxer = std::move(upgraded.muxer);
  connection->inbound_place = std::move(inbound_place);
  // All handlers are made before the connection is registered, so a refusal leaves nothing to undo
  // in the maps. If the third of three behaviours refuses, the first two are told that the
  // connection closed, and no handler is started.
  for (auto& behaviour : host_.parts.behaviours) {
    auto handler = behaviour->new_handler(connection->info);
    if (!handler) {
      for (auto& slot : connection->slots) {
        slot.behaviour->on_connection_closed(connection->info);
      }
      // The close outlives this call and the connection, so the muxer moves into a shared pointer
      // that the coroutine keeps as its parameter. The lambda captures nothing, since the lambda
      // object is gone before the coroutine ends.
      auto muxer = std::shared_ptr<Muxer>(std::move(connection->muxer));
      refused_closes_.spawn(host_.strand, [](std::shared_ptr<Muxer> m) -> Awaitable<void> {
        co_await m->close();
      }(muxer));
      // The handlers made so far go with the connection, which never started.
      return fail(ErrorKind::kRefused, errors::kConnectionRefused, handler.error().text);
    }
    connection->slots.push_back(
        {behaviour.get(),
         std::make_unique<HandlerContext>(host_.weak_from_this(), connection, behaviour.get()),
         std::move(*handler)});
  }
  const ConnectionId id = connection->info.id;
  // Registered before on_start runs, so a message a behaviour sends in response can already find
  // the connection.
  connections_.emplace(id, connection);
  {
    std::lock_guard lock(connected_mutex_);
    connected_.insert(connection->info.peer);
  }
  // Emitted ahead of on_start, so the application hears of the connection before any event its
  // handlers cause.
  host_.emit(ConnectionEstablished{connection->info.peer, id, connection->info.remote_address, role,
                                   std::move(dialled)});
  connection->tasks.spawn(host_.strand, accept_inbound_streams(host_, connection));
  connection->tasks.spawn(host_.strand, watch_idle(connection));
  for (auto& slot : connection->slots) {
    slot.handler->on_start(*slot.context);
  }
  host_.poll_behaviours();
  return connection->info.peer;
}

// Closes the connection once no stream has been open on it for idle_connection_timeout.
Awaitable<void> ConnectionPool::watch_idle(std::shared_ptr<Connection> connection) {
  const auto timeout = host_.parts.config.idle_connection_timeout;
  for (;;) {
    // Empty while a stream is open. With a timeout of 30 s: a look at 0 finds a stream open, the
    // stream ends at 10, the look at 30 sees idle since 10 and sleeps until 40, then closes. If a
    // stream came and went in between, the start of the idle time has moved and the sleep is
    // repeated.
    const auto idle_since = connection->streams->idle_since();
    if (!idle_since) {
      co_await runtime::sleep_for(timeout);  // looked at again then
      continue;
    }
    if (runtime::Clock::now() >= *idle_since + timeout) {
      // Started on the host rather than awaited: this coroutine is one of the connection's tasks,
      // which close() aborts and joins, so awaiting it here would mean waiting for itself.
      host_.run(close(connection->info.id,
                      Error{ErrorKind::kTimeout, std::string(errors::kIdleTimeout)}));
      co_return;
    }
    co_await runtime::sleep_until(*idle_since + timeout);
  }
}

// Ends one connection and tells behaviours and application; an id that is not in the map is
// ignored. `cause` goes into the ConnectionClosed event, but only the first closer's is used.
Awaitable<void> ConnectionPool::close(ConnectionId id, std::optional<Error> cause) {
  auto self = host_.shared_from_this();
  auto found = connections_.find(id);
  if (found == connections_.end()) {
    co_return;
  }
  auto connection = found->second;
  if (connection->closing) {
    // Closing already (the peer went away, say): answer only once it is closed, so that
    // stop() and disconnect() end after every connection they name has ended.
    co_await connection->closed_condition.wait_until([&] { return connection->closed; });
    co_return;
  }
  // Set before the first await, so a second close() takes the waiting branch above and the
  // handlers' contexts refuse new work.
  connection->closing = true;
  // Tasks, muxer and negotiations all end before the behaviours are told and the handlers
  // destroyed below. Otherwise a task could resume on a handler that is gone.
  co_await connection->tasks.abort_and_join();
  co_await connection->muxer->close();
  co_await connection->negotiations.none_running();
  connections_.erase(id);
  // Given back now rather than with the object, because waiting closers or posted events may still
  // hold the connection.
  connection->inbound_place.reset();
  for (auto& slot : connection->slots) {
    slot.behaviour->on_connection_closed(connection->info);
  }
  connection->slots.clear();
  {
    std::lock_guard lock(connected_mutex_);
    // Removes one entry, where erasing by value would remove each equal one. A peer with two
    // connections has two entries and stays connected until both are closed.
    connected_.erase(connected_.find(connection->info.peer));
  }
  host_.emit(ConnectionClosed{connection->info.peer, id, std::move(cause)});
  {
    // Set under the condition's mutex, so a closer that has just found it false cannot miss the
    // notification.
    std::lock_guard lock(connection->closed_condition.mutex());
    connection->closed = true;
  }
  connection->closed_condition.notify_all();
  host_.poll_behaviours();
}

// True if the peer had a connection, even one already closing. The ids are gathered first because
// close() suspends and erases from the map, which would upset a loop over it.
Awaitable<bool> ConnectionPool::disconnect(const PeerId& peer) {
  std::vector<ConnectionId> ids;
  for (const auto& [id, connection] : connections_) {
    if (connection->info.peer == peer) {
      ids.push_back(id);
    }
  }
  for (auto id : ids) {
    co_await close(id, std::nullopt);
  }
  co_return !ids.empty();
}

// Null when the peer has no connection, or only closing ones.
std::shared_ptr<Connection> ConnectionPool::connection_to(const PeerId& peer) const {
  for (const auto& [id, connection] : connections_) {
    if (connection->info.peer == peer && !connection->closing) {
      return connection;
    }
  }
  return nullptr;
}

Awaitable<Result<std::unique_ptr<MuxedStream>>> ConnectionPool::open_on(
    std::shared_ptr<Connection> connection, std::string protocol) {
  auto self = host_.shared_from_this();
  auto opened = co_await connection->muxer->open_stream();
  if (!opened) {
    co_return std::unexpected(opened.error());
  }
  // Counted before negotiating, so the idle watch does not take the connection for unused while
  // the peer's answer is awaited.
  auto stream = counted(std::move(*opened), connection->streams);
  // The peer has accepted this protocol here before, so the stream is returned without waiting for
  // its answer.
  if (connection->accepted_protocols.contains(protocol)) {
    co_return lazily_selected(std::move(stream), std::move(protocol));
  }
  std::vector<std::string> offered{protocol};
  // The outer result is empty on a timeout; the inner one holds the outcome of the negotiation.
  // Either failure resets the stream, so the peer is not left with one half open.
  auto timed = co_await runtime::with_timeout(host_.parts.config.negotiation_timeout,
                                              multistream::select_outbound(*stream, offered));
  if (!timed) {
    co_await stream->reset();
    co_return fail(ErrorKind::kTimeout, errors::kStreamNegotiationTimeout, protocol);
  }
  auto& chosen = *timed;
  if (!chosen) {
    co_await stream->reset();
    if (chosen.error().kind == ErrorKind::kUnsupported) {
      co_return fail(ErrorKind::kUnsupported, errors::kProtocolRefused, protocol);
    }
    co_return std::unexpected(chosen.error());
  }
  // Remembered only after a real acceptance. Two opens of the same protocol at once both
  // negotiate, and the second insert changes nothing.
  connection->accepted_protocols.insert(std::move(protocol));
  co_return std::move(stream);
}

// Only the handler that belongs to the sending behaviour gets the message. If no connection
// matches, the message is dropped without an error.
void ConnectionPool::notify(const Behaviour& behaviour, const NotifyHandlerAction& notify) {
  for (auto& [id, connection] : connections_) {
    if (connection->info.peer != notify.peer || (notify.connection && *notify.connection != id)) {
      continue;
    }
    for (auto& slot : connection->slots) {
      if (slot.behaviour == &behaviour) {
        slot.handler->on_behaviour_message(notify.message);
      }
    }
    if (!notify.connection) {
      break;  // any one connection
    }
  }
}

// Starts the closes and returns without waiting for them. A connection already closing may be
// named again, as close() then only waits for the first to finish.
void ConnectionPool::close_matching(const PeerId& peer, std::optional<ConnectionId> connection) {
  for (auto& [id, open] : connections_) {
    if (open->info.peer == peer && (!connection || *connection == id)) {
      host_.run(close(id, std::nullopt));
    }
  }
}

// The mutex lets this be asked off the strand. A closing connection still counts until close() has
// ended its tasks and its muxer.
bool ConnectionPool::is_connected(const PeerId& peer) const {
  std::lock_guard lock(connected_mutex_);
  return connected_.contains(peer);
}

Awaitable<void> ConnectionPool::stop() {
  // A close runs to its end, so these are awaited, not aborted.
  co_await refused_closes_.join_all();
  // Copied first for the same reason as in disconnect(). Connections are closed one after another,
  // and one added during these waits is not in the list, so dialling and accepting have to end
  // before this.
  std::vector<ConnectionId> ids;
  for (const auto& [id, connection] : connections_) {
    ids.push_back(id);
  }
  for (auto id : ids) {
    co_await close(id, std::nullopt);
  }
}

}  // namespace p2p
