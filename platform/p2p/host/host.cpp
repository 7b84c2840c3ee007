#include "platform/p2p/host/host.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/p2p/host/accept_backoff.hpp"
#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/host/event_gate.hpp"
#include "platform/p2p/host/lazy_selection.hpp"
#include "platform/p2p/host/stream_count.hpp"
#include "platform/p2p/host/task_set.hpp"
#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/p2p/transport/errors.hpp"
#include "platform/p2p/transport/upgrader.hpp"
#include "platform/runtime/async_condition.hpp"
#include "platform/runtime/run_on.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/strand.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/unhandled_failure.hpp"

namespace p2p {

namespace {
namespace errors = host_errors;

// A close runs to its end even when its caller is aborted: one stopped halfway would leave the
// connection closing for ever, and every later stop() waiting for it. With no slot to listen
// to, co_spawn installs no canceller in the caller's, which keeps these calls clear of the freed
// signal that runtime::run_on's note describes.
auto unless_cancelled() {
  return boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(),
                                             boost::asio::use_awaitable);
}
}  // namespace

struct Connection;

// Owned by its connection, so it holds the connection weakly: a strong reference would keep a
// connection that never started (one a later behaviour refused) alive for ever.
class HandlerContext final : public ConnectionContext {
 public:
  HandlerContext(std::weak_ptr<Host::State> host, const std::shared_ptr<Connection>& connection,
                 Behaviour* behaviour);
  const ConnectionInfo& info() const override;
  boost::asio::any_io_executor executor() const override;
  Awaitable<Result<std::unique_ptr<MuxedStream>>> open_stream(std::string protocol) override;
  void spawn(Awaitable<void> task) override;
  void emit(std::any event) override;

 private:
  std::weak_ptr<Host::State> host_;
  std::weak_ptr<Connection> connection_;
  ConnectionInfo info_;
  Behaviour* behaviour_;
};

// One inbound connection's place in the host's counts; it gives the place back when it goes.
class InboundPlace {
 public:
  explicit InboundPlace(std::function<void()> give_back) : give_back_(std::move(give_back)) {}
  InboundPlace(const InboundPlace&) = delete;
  InboundPlace& operator=(const InboundPlace&) = delete;
  ~InboundPlace() { give_back_(); }

 private:
  std::function<void()> give_back_;
};

struct Connection {
  Connection(ConnectionInfo connection_info, std::size_t event_buffer)
      : info(std::move(connection_info)), events(std::make_shared<EventGate>(event_buffer)) {}
  ConnectionInfo info;
  std::unique_ptr<Muxer> muxer;
  struct Slot {
    Behaviour* behaviour;
    std::unique_ptr<HandlerContext> context;
    std::unique_ptr<ConnectionHandler> handler;
  };
  std::vector<Slot> slots;
  TaskSet tasks;
  std::size_t negotiating = 0;
  // Inbound streams whose protocol negotiation has not ended, in the order they came (and so by
  // deadline: each has HostConfig::negotiation_timeout). One timer for the connection runs them
  // out, instead of a timer raced against every stream.
  struct Negotiation {
    runtime::Clock::time_point deadline;
    std::shared_ptr<boost::asio::cancellation_signal> cancel;  // bound to its coroutine
  };
  std::map<std::uint64_t, Negotiation> negotiations;
  std::uint64_t next_negotiation = 0;
  std::optional<boost::asio::steady_timer> negotiation_timer;  // made with the first stream
  bool negotiation_timer_armed = false;
  // Negotiations still running (routing their stream included), under its mutex: a close waits
  // for them, so that a stream negotiated as the remote went reaches its behaviour before the
  // close does, and its exchange fails as one the close ended.
  std::size_t negotiations_running = 0;
  runtime::AsyncCondition negotiations_ended;
  // Protocols the remote accepted on an outbound stream of this connection: later streams of
  // them are selected lazily (see lazy_selection.hpp).
  std::set<std::string, std::less<>> accepted_protocols;
  // Events its handlers emitted that their behaviours have not taken yet; it paces the
  // streams its handlers read.
  std::shared_ptr<EventGate> events;
  std::shared_ptr<StreamCount> streams = std::make_shared<StreamCount>();
  // An inbound connection's place in the host's counts, given back when it has closed.
  std::unique_ptr<InboundPlace> inbound_place;
  bool closing = false;
  // Set, under its mutex, once the close has finished: a second closer waits for it.
  runtime::AsyncCondition closed_condition;
  bool closed = false;
};

struct Host::State : std::enable_shared_from_this<Host::State> {
  State(boost::asio::any_io_executor executor, HostParts host_parts)
      : strand(runtime::make_strand(std::move(executor))),
        parts(std::move(host_parts)),
        local(PeerId::from_public_key(parts.identity.public_key())) {
    stack.identity = &parts.identity;
    for (auto& security : parts.securities) {
      stack.securities.push_back(security.get());
    }
    stack.muxer = parts.muxer.get();
    for (auto& behaviour : parts.behaviours) {
      for (auto& protocol : behaviour->protocols()) {
        behaviour_routes.emplace(protocol, behaviour.get());
      }
    }
    auto [tx, rx] = runtime::make_channel<HostEvent>();
    events_tx.emplace(std::move(tx));
    events_rx.emplace(std::move(rx));
    std::lock_guard lock(snapshot_mutex);
    list_inbound_protocols();
  }

  boost::asio::any_io_executor strand;
  HostParts parts;
  PeerId local;
  UpgradeStack stack;
  std::map<std::string, Behaviour*> behaviour_routes;
  std::optional<runtime::Sender<HostEvent>> events_tx;
  std::optional<runtime::Receiver<HostEvent>> events_rx;
  // Events queued that the application has not taken (next_event takes them on any thread); it
  // paces the streams every handler reads.
  std::shared_ptr<EventGate> events_waiting =
      std::make_shared<EventGate>(parts.config.event_queue_pause);
  std::uint64_t events_dropped = 0;  // not reported yet
  // Inbound connections being upgraded or open, in all and by remote IP; HostConfig's limits
  // refuse more. Dialled connections are not counted: they always fit. Touched on the strand.
  std::size_t inbound_connections = 0;
  std::map<std::string, std::size_t, std::less<>> inbound_by_ip;

  // Touched only on the strand.
  std::vector<std::unique_ptr<Listener>> listeners;
  std::vector<runtime::TaskHandle> listener_tasks;
  TaskSet upgrades;  // inbound connections being upgraded; stop() aborts them
  // Closes of connections a behaviour refused; stop() waits for them, as for every connection.
  TaskSet refused_closes;
  std::map<ConnectionId, std::shared_ptr<Connection>> connections;
  ConnectionId next_connection = 1;
  using DialDone = std::function<void(Result<PeerId>)>;
  // A dial waiting for a free slot. It names nothing of the state: a queued dial must not keep
  // the host alive.
  struct PendingDial {
    Multiaddr address;
    std::optional<DialDone> done;
  };
  std::deque<PendingDial> dials_waiting;
  std::size_t dials_running = 0;
  TaskSet dials;  // the running ones; stop() aborts them
  bool stopped = false;

  // Read from any thread.
  mutable std::mutex snapshot_mutex;
  std::multiset<PeerId> connected;
  std::vector<Multiaddr> listen_addresses;
  std::map<std::string, runtime::Sender<InboundStream>> app_routes;
  // Made again only when app_routes changes, so that a negotiation takes a reference to it.
  std::shared_ptr<const std::vector<std::string>> inbound_protocol_list;

  void emit(HostEvent event) {
    if (std::holds_alternative<BehaviourEvent>(event) &&
        events_waiting->waiting() >= parts.config.event_queue_limit) {
      ++events_dropped;
      return;
    }
    if (events_dropped > 0) {
      queue_event(EventsDropped{std::exchange(events_dropped, 0)});
    }
    queue_event(std::move(event));
  }

  void queue_event(HostEvent event) {
    events_waiting->event_queued();
    (void)events_tx->send(std::move(event));
  }

  // The protocols an inbound stream may choose: the behaviours', then the application's.
  std::shared_ptr<const std::vector<std::string>> inbound_protocols() const {
    std::lock_guard lock(snapshot_mutex);
    return inbound_protocol_list;
  }

  // Remakes the list inbound negotiations take. REQUIRES: snapshot_mutex held.
  void list_inbound_protocols() {
    auto all = std::make_shared<std::vector<std::string>>();
    for (const auto& [protocol, behaviour] : behaviour_routes) {
      all->push_back(protocol);
    }
    for (const auto& [protocol, sender] : app_routes) {
      if (!behaviour_routes.contains(protocol)) {
        all->push_back(protocol);
      }
    }
    inbound_protocol_list = std::move(all);
  }

  // Runs `task` on the strand, detached.
  void run(Awaitable<void> task) {
    boost::asio::co_spawn(strand, std::move(task), runtime::report_failures());
  }

  void poll_behaviours() {
    for (int round = 0; round < 64; ++round) {
      bool any = false;
      for (auto& behaviour : parts.behaviours) {
        for (auto& action : behaviour->poll_actions()) {
          any = true;
          apply(*behaviour, std::move(action));
        }
      }
      if (!any) {
        return;
      }
    }
  }

  void apply(Behaviour& behaviour, BehaviourAction action) {
    if (auto* dial = std::get_if<DialAction>(&action)) {
      start_dial(dial->address, std::nullopt);
    } else if (auto* notify = std::get_if<NotifyHandlerAction>(&action)) {
      for (auto& [id, connection] : connections) {
        if (connection->info.peer != notify->peer ||
            (notify->connection && *notify->connection != id)) {
          continue;
        }
        for (auto& slot : connection->slots) {
          if (slot.behaviour == &behaviour) {
            slot.handler->on_behaviour_message(notify->message);
          }
        }
        if (!notify->connection) {
          break;  // any one connection
        }
      }
    } else if (auto* close = std::get_if<CloseConnectionAction>(&action)) {
      for (auto& [id, connection] : connections) {
        if (connection->info.peer == close->peer &&
            (!close->connection || *close->connection == id)) {
          run(close_connection(id, std::nullopt));
        }
      }
    } else if (auto* event = std::get_if<GenerateEventAction>(&action)) {
      emit(BehaviourEvent{std::string(behaviour.name()), std::move(event->event)});
    }
  }

  Transport* transport_for(const Multiaddr& address) {
    for (auto& transport : parts.transports) {
      if (transport->can_dial(address.without_peer_id())) {
        return transport.get();
      }
    }
    return nullptr;
  }

  void start_dial(Multiaddr address, std::optional<DialDone> done) {
    PendingDial pending{std::move(address), std::move(done)};
    if (stopped) {
      finish_dial(pending, fail(ErrorKind::kClosed, errors::kHostStopped));
      return;
    }
    dials_waiting.push_back(std::move(pending));
    next_dial();
  }

  void next_dial() {
    while (!stopped && dials_running < parts.config.dial_concurrency && !dials_waiting.empty()) {
      ++dials_running;
      PendingDial pending = std::move(dials_waiting.front());
      dials_waiting.pop_front();
      dials.spawn(strand, dial(std::move(pending)));
    }
  }

  // The connection, its security and its muxer are all negotiated within the one deadline.
  Awaitable<void> dial(PendingDial pending) {
    auto self = shared_from_this();
    std::optional<Result<UpgradedConnection>> upgraded;
    try {
      upgraded = co_await runtime::with_timeout(parts.config.negotiation_timeout,
                                                dial_and_upgrade(pending.address));
    } catch (...) {
      if (!runtime::is_cancellation(std::current_exception())) {
        throw;
      }
      // stop() aborted it; reported below like a dial that had not started.
    }
    --dials_running;
    next_dial();
    if (stopped) {
      finish_dial(pending, fail(ErrorKind::kClosed, errors::kHostStopped));
    } else if (!upgraded) {
      finish_dial(pending,
                  fail(ErrorKind::kTimeout, errors::kDialTimeout, pending.address.to_text()));
    } else if (!*upgraded) {
      finish_dial(pending, std::unexpected(upgraded->error()));
    } else {
      finish_dial(pending,
                  add_connection(std::move(**upgraded), Role::kInitiator, pending.address));
    }
  }

  void finish_dial(PendingDial& pending, Result<PeerId> outcome) {
    if (!outcome) {
      emit(OutgoingConnectionError{pending.address.peer_id(), pending.address, outcome.error()});
    }
    if (pending.done) {
      (*pending.done)(std::move(outcome));
    }
  }

  Awaitable<Result<UpgradedConnection>> dial_and_upgrade(const Multiaddr& address) {
    if (stopped) {
      co_return fail(ErrorKind::kClosed, errors::kHostStopped);
    }
    const auto expected = address.peer_id();
    if (expected == local) {
      co_return fail(ErrorKind::kInvalidInput, errors::kConnectedToSelf);
    }
    Transport* transport = transport_for(address);
    if (transport == nullptr) {
      co_return fail(ErrorKind::kUnsupported, transport_errors::kAddressNotServed,
                     address.to_text());
    }
    auto raw = co_await transport->dial(address.without_peer_id());
    if (!raw) {
      co_return std::unexpected(raw.error());
    }
    co_return co_await upgrade_connection(stack, std::move(*raw), Role::kInitiator, expected);
  }

  Awaitable<void> accept_loop(Listener& listener) {
    auto self = shared_from_this();
    const std::vector<Multiaddr> addresses = listener.addresses();
    AcceptBackoff backoff;
    for (;;) {
      auto raw = co_await listener.accept();
      if (!raw) {
        if (raw.error().kind == ErrorKind::kClosed) {
          co_return;
        }
        emit(ListenerError{addresses, raw.error()});
        co_await runtime::sleep_for(backoff.after_failure());
        continue;
      }
      backoff.after_success();
      auto place = take_inbound_place((*raw)->remote_address());
      if (!place) {
        // Dropping the connection closes it before anything is read from it.
        emit(IncomingConnectionError{
            (*raw)->remote_address(),
            Error{ErrorKind::kRefused, std::string(errors::kTooManyConnections)}});
        continue;
      }
      upgrades.spawn(strand, inbound(std::move(*raw), std::move(place)));
    }
  }

  // A place among the inbound connections for one from `remote`, given back when the answer
  // goes; none when the connections or those from its IP are at their limit.
  std::unique_ptr<InboundPlace> take_inbound_place(const Multiaddr& remote) {
    std::string ip = remote_ip(remote);
    auto& from_ip = inbound_by_ip[ip];
    if (inbound_connections >= parts.config.max_inbound_connections ||
        from_ip >= parts.config.max_inbound_connections_per_ip) {
      if (from_ip == 0) {
        inbound_by_ip.erase(ip);
      }
      return nullptr;
    }
    ++inbound_connections;
    ++from_ip;
    // The last owner may let go on any thread; the counts are the strand's.
    return std::make_unique<InboundPlace>([weak = weak_from_this(), ip = std::move(ip)] {
      if (auto host = weak.lock()) {
        boost::asio::post(host->strand, [host, ip] { host->give_back_inbound_place(ip); });
      }
    });
  }

  void give_back_inbound_place(const std::string& ip) {
    --inbound_connections;
    if (auto found = inbound_by_ip.find(ip); found != inbound_by_ip.end() && --found->second == 0) {
      inbound_by_ip.erase(found);
    }
  }

  // The text of the address's IP component; empty when it has none.
  static std::string remote_ip(const Multiaddr& address) {
    for (const auto& component : address.components()) {
      if (component.protocol == MultiaddrProtocol::kIp4 ||
          component.protocol == MultiaddrProtocol::kIp6) {
        const auto& bytes = std::get<std::vector<std::uint8_t>>(component.value);
        return std::string(bytes.begin(), bytes.end());
      }
    }
    return {};
  }

  Awaitable<void> inbound(std::unique_ptr<RawConnection> raw, std::unique_ptr<InboundPlace> place) {
    auto self = shared_from_this();
    const Multiaddr remote = raw->remote_address();
    auto upgraded = co_await runtime::with_timeout(
        parts.config.negotiation_timeout,
        upgrade_connection(stack, std::move(raw), Role::kResponder, std::nullopt));
    if (!upgraded) {
      emit(IncomingConnectionError{
          remote, Error{ErrorKind::kTimeout, std::string(errors::kNegotiationTimeout)}});
      co_return;
    }
    if (!*upgraded) {
      emit(IncomingConnectionError{remote, upgraded->error()});
      co_return;
    }
    if (stopped) {
      co_await (*upgraded)->muxer->close();
      co_return;
    }
    if (auto added =
            add_connection(std::move(**upgraded), Role::kResponder, std::nullopt, std::move(place));
        !added) {
      emit(IncomingConnectionError{remote, added.error()});
    }
  }

  Result<PeerId> add_connection(UpgradedConnection upgraded, Role role,
                                std::optional<Multiaddr> dialled,
                                std::unique_ptr<InboundPlace> inbound_place = nullptr) {
    auto connection = std::make_shared<Connection>(
        ConnectionInfo{next_connection++, upgraded.peer, upgraded.remote_address, role},
        parts.config.connection_event_buffer);
    connection->muxer = std::move(upgraded.muxer);
    connection->inbound_place = std::move(inbound_place);
    for (auto& behaviour : parts.behaviours) {
      auto handler = behaviour->new_handler(connection->info);
      if (!handler) {
        for (auto& slot : connection->slots) {
          slot.behaviour->on_connection_closed(connection->info);
        }
        auto muxer = std::shared_ptr<Muxer>(std::move(connection->muxer));
        refused_closes.spawn(strand, [](std::shared_ptr<Muxer> m) -> Awaitable<void> {
          co_await m->close();
        }(muxer));
        // The handlers made so far go with the connection, which never started.
        return fail(ErrorKind::kRefused, errors::kConnectionRefused, handler.error().text);
      }
      connection->slots.push_back(
          {behaviour.get(),
           std::make_unique<HandlerContext>(weak_from_this(), connection, behaviour.get()),
           std::move(*handler)});
    }
    const ConnectionId id = connection->info.id;
    connections.emplace(id, connection);
    {
      std::lock_guard lock(snapshot_mutex);
      connected.insert(connection->info.peer);
    }
    emit(ConnectionEstablished{connection->info.peer, id, connection->info.remote_address, role,
                               std::move(dialled)});
    connection->tasks.spawn(strand, accept_streams(connection));
    connection->tasks.spawn(strand, watch_idle(connection));
    for (auto& slot : connection->slots) {
      slot.handler->on_start(*slot.context);
    }
    poll_behaviours();
    return connection->info.peer;
  }

  // Closes the connection once no stream has been open on it for idle_connection_timeout.
  Awaitable<void> watch_idle(std::shared_ptr<Connection> connection) {
    const auto timeout = parts.config.idle_connection_timeout;
    for (;;) {
      const auto idle_since = connection->streams->idle_since();
      if (!idle_since) {
        co_await runtime::sleep_for(timeout);  // looked at again then
        continue;
      }
      if (runtime::Clock::now() >= *idle_since + timeout) {
        run(close_connection(connection->info.id,
                             Error{ErrorKind::kTimeout, std::string(errors::kIdleTimeout)}));
        co_return;
      }
      co_await runtime::sleep_until(*idle_since + timeout);
    }
  }

  Awaitable<void> accept_streams(std::shared_ptr<Connection> connection) {
    for (;;) {
      auto stream = co_await connection->muxer->accept_stream();
      if (!stream) {
        const bool clean = stream.error().kind == ErrorKind::kClosed;
        run(close_connection(connection->info.id,
                             clean ? std::nullopt : std::optional<Error>(stream.error())));
        co_return;
      }
      auto counted_stream = counted(std::move(*stream), connection->streams);
      if (connection->negotiating >= parts.config.max_negotiating_inbound_streams) {
        co_await counted_stream->reset();
        continue;
      }
      ++connection->negotiating;
      start_negotiation(connection, std::move(counted_stream));
    }
  }

  void start_negotiation(const std::shared_ptr<Connection>& connection,
                         std::unique_ptr<MuxedStream> stream) {
    {
      std::lock_guard lock(connection->negotiations_ended.mutex());
      ++connection->negotiations_running;
    }
    const std::uint64_t key = connection->next_negotiation++;
    auto cancel = std::make_shared<boost::asio::cancellation_signal>();
    connection->negotiations.emplace(
        key,
        Connection::Negotiation{runtime::Clock::now() + parts.config.negotiation_timeout, cancel});
    arm_negotiation_timer(connection);
    // The signal lives until the coroutine has ended: its slot is the coroutine's.
    auto& slot_owner = *cancel;
    boost::asio::co_spawn(
        strand, negotiate_inbound(connection, std::move(stream), key),
        boost::asio::bind_cancellation_slot(slot_owner.slot(),
                                            [cancel = std::move(cancel)](std::exception_ptr e) {
                                              runtime::report_unhandled_failure(std::move(e));
                                            }));
  }

  // Sets the connection's timer for its oldest negotiation, unless it is set or none is left.
  void arm_negotiation_timer(const std::shared_ptr<Connection>& connection) {
    if (connection->negotiation_timer_armed || connection->negotiations.empty()) {
      return;
    }
    if (!connection->negotiation_timer) {
      connection->negotiation_timer.emplace(strand);
    }
    connection->negotiation_timer_armed = true;
    connection->negotiation_timer->expires_at(connection->negotiations.begin()->second.deadline);
    connection->negotiation_timer->async_wait(
        [weak_host = weak_from_this(),
         weak_connection = std::weak_ptr<Connection>(connection)](boost::system::error_code error) {
          auto host = weak_host.lock();
          auto owner = weak_connection.lock();
          if (!host || !owner) {
            return;
          }
          owner->negotiation_timer_armed = false;
          if (!error) {
            expire_negotiations(*owner);
          }
          host->arm_negotiation_timer(owner);
        });
  }

  // Cancels the negotiations whose deadline has passed; each then ends as one that timed out.
  static void expire_negotiations(Connection& connection) {
    const auto now = runtime::Clock::now();
    while (!connection.negotiations.empty() &&
           connection.negotiations.begin()->second.deadline <= now) {
      auto cancel = std::move(connection.negotiations.begin()->second.cancel);
      connection.negotiations.erase(connection.negotiations.begin());
      cancel->emit(boost::asio::cancellation_type::terminal);
    }
  }

  // Counts a negotiation out when its coroutine ends, however it ends.
  struct NegotiationEnd {
    explicit NegotiationEnd(Connection& counted) : connection(counted) {}
    NegotiationEnd(const NegotiationEnd&) = delete;
    NegotiationEnd& operator=(const NegotiationEnd&) = delete;
    ~NegotiationEnd() {
      {
        std::lock_guard lock(connection.negotiations_ended.mutex());
        --connection.negotiations_running;
      }
      connection.negotiations_ended.notify_all();
    }
    Connection& connection;
  };

  Awaitable<void> negotiate_inbound(std::shared_ptr<Connection> connection,
                                    std::unique_ptr<MuxedStream> stream, std::uint64_t key) {
    auto self = shared_from_this();
    const NegotiationEnd counted(*connection);
    const auto protocols = inbound_protocols();
    std::optional<Result<std::string>> chosen;
    try {
      chosen = co_await multistream::select_inbound(*stream, *protocols);
    } catch (...) {
      // Only the connection's timer cancels a negotiation, and it takes the entry as it does.
      if (!runtime::is_cancellation(std::current_exception()) ||
          connection->negotiations.contains(key)) {
        throw;
      }
    }
    if (connection->negotiations.erase(key) == 0) {
      // It ran out (what it chose meanwhile, if anything, comes too late); the reset below must
      // not be cancelled as well.
      chosen.reset();
      co_await boost::asio::this_coro::reset_cancellation_state();
    }
    --connection->negotiating;
    if (!chosen || !*chosen) {
      co_await stream->reset();
      co_return;
    }
    const std::string& protocol = **chosen;
    // A behaviour takes the stream even while the connection closes: the close tells it only
    // after this (it waits for every negotiation), so it ends what the stream carried.
    if (auto route = behaviour_routes.find(protocol); route != behaviour_routes.end()) {
      for (auto& slot : connection->slots) {
        if (slot.behaviour == route->second) {
          slot.handler->on_inbound_stream(
              protocol, paced(std::move(stream), connection->events, events_waiting));
        }
      }
      poll_behaviours();
      co_return;
    }
    if (connection->closing) {
      co_await stream->reset();
      co_return;
    }
    std::optional<runtime::Sender<InboundStream>> sender;
    {
      std::lock_guard lock(snapshot_mutex);
      if (auto app = app_routes.find(protocol); app != app_routes.end()) {
        sender = app->second;
      }
    }
    if (sender) {
      auto sent = sender->send(
          InboundStream{connection->info.peer, connection->info.id, protocol, std::move(stream)});
      if (sent) {
        co_return;
      }
      stream = std::move(sent.error().value.stream);
    }
    co_await stream->reset();
  }

  Awaitable<void> close_connection(ConnectionId id, std::optional<Error> cause) {
    auto self = shared_from_this();
    auto found = connections.find(id);
    if (found == connections.end()) {
      co_return;
    }
    auto connection = found->second;
    if (connection->closing) {
      // Closing already (the peer went away, say): answer only once it is closed, so that
      // stop() and disconnect() end after every connection they name has ended.
      co_await connection->closed_condition.wait_until([&] { return connection->closed; });
      co_return;
    }
    connection->closing = true;
    co_await connection->tasks.abort_and_join();
    co_await connection->muxer->close();
    co_await connection->negotiations_ended.wait_until(
        [&] { return connection->negotiations_running == 0; });
    connections.erase(id);
    connection->inbound_place.reset();
    for (auto& slot : connection->slots) {
      slot.behaviour->on_connection_closed(connection->info);
    }
    connection->slots.clear();
    {
      std::lock_guard lock(snapshot_mutex);
      connected.erase(connected.find(connection->info.peer));
    }
    emit(ConnectionClosed{connection->info.peer, id, std::move(cause)});
    {
      std::lock_guard lock(connection->closed_condition.mutex());
      connection->closed = true;
    }
    connection->closed_condition.notify_all();
    poll_behaviours();
  }

  Awaitable<Result<std::unique_ptr<MuxedStream>>> open_on(std::shared_ptr<Connection> connection,
                                                          std::string protocol) {
    auto self = shared_from_this();
    auto opened = co_await connection->muxer->open_stream();
    if (!opened) {
      co_return std::unexpected(opened.error());
    }
    auto stream = counted(std::move(*opened), connection->streams);
    if (connection->accepted_protocols.contains(protocol)) {
      co_return lazily_selected(std::move(stream), std::move(protocol));
    }
    std::vector<std::string> offered{protocol};
    auto timed = co_await runtime::with_timeout(parts.config.negotiation_timeout,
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
    connection->accepted_protocols.insert(std::move(protocol));
    co_return std::move(stream);
  }

  // Runs on the strand.
  static Awaitable<void> stop(std::shared_ptr<State> s) {
    if (s->stopped) {
      co_return;
    }
    s->stopped = true;
    for (auto& pending : std::exchange(s->dials_waiting, {})) {
      s->finish_dial(pending, fail(ErrorKind::kClosed, errors::kHostStopped));
    }
    co_await s->dials.abort_and_join();
    for (auto& listener : s->listeners) {
      listener->close();
    }
    for (auto& task : s->listener_tasks) {
      task.abort();  // one pausing after a failed accept ends at once
      co_await task.join();
    }
    co_await s->upgrades.abort_and_join();
    // A close runs to its end (see unless_cancelled), so these are awaited, not aborted.
    co_await s->refused_closes.join_all();
    std::vector<ConnectionId> ids;
    for (const auto& [id, connection] : s->connections) {
      ids.push_back(id);
    }
    for (auto id : ids) {
      co_await s->close_connection(id, std::nullopt);
    }
  }

  std::shared_ptr<Connection> connection_to(const PeerId& peer) const {
    for (const auto& [id, connection] : connections) {
      if (connection->info.peer == peer && !connection->closing) {
        return connection;
      }
    }
    return nullptr;
  }
};

HandlerContext::HandlerContext(std::weak_ptr<Host::State> host,
                               const std::shared_ptr<Connection>& connection, Behaviour* behaviour)
    : host_(std::move(host)),
      connection_(connection),
      info_(connection->info),
      behaviour_(behaviour) {}

const ConnectionInfo& HandlerContext::info() const {
  return info_;
}

boost::asio::any_io_executor HandlerContext::executor() const {
  auto host = host_.lock();
  return host ? host->strand : boost::asio::any_io_executor{};
}

Awaitable<Result<std::unique_ptr<MuxedStream>>> HandlerContext::open_stream(std::string protocol) {
  auto host = host_.lock();
  auto connection = connection_.lock();
  if (!host || !connection || connection->closing) {
    co_return fail(ErrorKind::kClosed, errors::kNotConnected);
  }
  auto stream = co_await host->open_on(connection, std::move(protocol));
  if (!stream) {
    co_return stream;
  }
  co_return paced(std::move(*stream), connection->events, host->events_waiting);
}

void HandlerContext::spawn(Awaitable<void> task) {
  auto host = host_.lock();
  auto connection = connection_.lock();
  if (host && connection && !connection->closing) {
    connection->tasks.spawn(host->strand, std::move(task));
  }
}

void HandlerContext::emit(std::any event) {
  auto host = host_.lock();
  auto connection = connection_.lock();
  if (!host || !connection) {
    return;
  }
  connection->events->event_queued();
  boost::asio::post(host->strand,
                    [host, connection, behaviour = behaviour_, event = std::move(event)]() mutable {
                      connection->events->event_taken();
                      behaviour->on_handler_event(connection->info, std::move(event));
                      host->poll_behaviours();
                    });
}

Host::Host(boost::asio::any_io_executor executor, HostParts parts)
    : state_(std::make_shared<State>(std::move(executor), std::move(parts))) {
  std::weak_ptr<State> weak = state_;
  for (auto& behaviour : state_->parts.behaviours) {
    behaviour->set_waker([weak] {
      if (auto state = weak.lock()) {
        boost::asio::post(state->strand, [state] { state->poll_behaviours(); });
      }
    });
  }
}

Host::~Host() {
  boost::asio::co_spawn(state_->strand, State::stop(state_), runtime::report_failures());
}

const PeerId& Host::local_peer() const {
  return state_->local;
}

const HostConfig& Host::config() const {
  return state_->parts.config;
}

std::vector<std::string_view> Host::security_protocols() const {
  std::vector<std::string_view> ids;
  for (const auto& security : state_->parts.securities) {
    ids.push_back(security->protocol_id());
  }
  return ids;
}

Awaitable<Result<std::vector<Multiaddr>>> Host::listen(const Multiaddr& address) {
  auto state = state_;
  auto on_strand = [](std::shared_ptr<State> s,
                      Multiaddr at) -> Awaitable<Result<std::vector<Multiaddr>>> {
    Transport* transport = s->transport_for(at);
    if (transport == nullptr || s->stopped) {
      co_return fail(ErrorKind::kUnsupported, transport_errors::kAddressNotServed, at.to_text());
    }
    auto listener = co_await transport->listen(at);
    if (!listener) {
      co_return std::unexpected(listener.error());
    }
    auto bound = (*listener)->addresses();
    {
      std::lock_guard lock(s->snapshot_mutex);
      s->listen_addresses.insert(s->listen_addresses.end(), bound.begin(), bound.end());
    }
    for (const auto& one : bound) {
      s->emit(NewListenAddress{one});
    }
    Listener& kept = **listener;
    s->listeners.push_back(std::move(*listener));
    s->listener_tasks.push_back(runtime::spawn(s->strand, s->accept_loop(kept)));
    co_return bound;
  }(state, address);
  co_return co_await runtime::run_on(state->strand, std::move(on_strand));
}

std::vector<Multiaddr> Host::listen_addresses() const {
  std::lock_guard lock(state_->snapshot_mutex);
  return state_->listen_addresses;
}

Result<void> Host::dial(const Multiaddr& address) {
  if (auto accepted = dial_check(address); !accepted) {
    return accepted;
  }
  boost::asio::post(state_->strand,
                    [state = state_, address] { state->start_dial(address, std::nullopt); });
  return {};
}

Awaitable<Result<PeerId>> Host::connect(const Multiaddr& address) {
  if (auto accepted = dial_check(address); !accepted) {
    co_return std::unexpected(accepted.error());
  }
  auto [tx, rx] = runtime::make_channel<Result<PeerId>>();
  boost::asio::post(state_->strand, [state = state_, address, tx = std::move(tx)] {
    state->start_dial(address, [tx](Result<PeerId> outcome) { (void)tx.send(std::move(outcome)); });
  });
  auto outcome = co_await rx.recv();
  if (!outcome) {
    co_return fail(ErrorKind::kClosed, errors::kHostStopped);
  }
  co_return std::move(*outcome);
}

Result<void> Host::dial_check(const Multiaddr& address) const {
  if (address.peer_id() == state_->local) {
    return fail(ErrorKind::kInvalidInput, errors::kConnectedToSelf);
  }
  for (const auto& transport : state_->parts.transports) {
    if (transport->can_dial(address.without_peer_id())) {
      return {};
    }
  }
  return fail(ErrorKind::kUnsupported, transport_errors::kAddressNotServed, address.to_text());
}

Awaitable<bool> Host::disconnect(const PeerId& peer) {
  auto state = state_;
  co_return co_await boost::asio::co_spawn(
      state->strand,
      [](std::shared_ptr<State> s, PeerId who) -> Awaitable<bool> {
        std::vector<ConnectionId> ids;
        for (const auto& [id, connection] : s->connections) {
          if (connection->info.peer == who) {
            ids.push_back(id);
          }
        }
        for (auto id : ids) {
          co_await s->close_connection(id, std::nullopt);
        }
        co_return !ids.empty();
      }(state, peer),
      unless_cancelled());
}

bool Host::is_connected(const PeerId& peer) const {
  std::lock_guard lock(state_->snapshot_mutex);
  return state_->connected.contains(peer);
}

Awaitable<Result<std::unique_ptr<MuxedStream>>> Host::open_stream(const PeerId& peer,
                                                                  std::string protocol) {
  auto state = state_;
  auto on_strand = [](std::shared_ptr<State> s, PeerId who,
                      std::string id) -> Awaitable<Result<std::unique_ptr<MuxedStream>>> {
    auto connection = s->connection_to(who);
    if (!connection) {
      co_return fail(ErrorKind::kClosed, errors::kNotConnected, who.to_text());
    }
    co_return co_await s->open_on(connection, std::move(id));
  }(state, peer, std::move(protocol));
  co_return co_await runtime::run_on(state->strand, std::move(on_strand));
}

runtime::Receiver<InboundStream> Host::accept_streams(const std::string& protocol) {
  auto [tx, rx] = runtime::make_channel<InboundStream>();
  std::lock_guard lock(state_->snapshot_mutex);
  state_->app_routes.insert_or_assign(protocol, std::move(tx));
  state_->list_inbound_protocols();
  return std::move(rx);
}

Awaitable<HostEvent> Host::next_event() {
  // The host holds a sender for its whole life, so the stream of events never ends.
  auto event = co_await state_->events_rx->recv();
  state_->events_waiting->event_taken();
  co_return std::move(*event);
}

Awaitable<void> Host::invoke(std::function<void()> call) {
  auto state = state_;
  std::function<void()> then_poll = [state, call = std::move(call)] {
    call();
    state->poll_behaviours();
  };
  co_await runtime::run_on(state->strand, std::move(then_poll));
}

Awaitable<void> Host::stop() {
  auto state = state_;
  co_await boost::asio::co_spawn(state->strand, State::stop(state), unless_cancelled());
}

}  // namespace p2p
