/*
 * Carries exchanges between exchanges_, which decides what should happen, and the stream handlers,
 * which do the work on each connection. poll turns the actions queued in exchanges_ into handler
 * messages; the handlers' answers come back through on_event, which feeds them to exchanges_. The
 * route maps tie ids to connections and streams, and an exchange's routes are dropped once it
 * ends, so messages and events that come too late find nothing.
 */
#include "platform/p2p/request_response/host_behaviour.hpp"

#include <utility>

namespace p2p::request_response {
namespace {

constexpr std::chrono::seconds kTickInterval{1};

Instant now() {
  return std::chrono::steady_clock::now();
}

}  // namespace

// config is copied first and moved second; this relies on config_ being declared before
// exchanges_.
HostBehaviour::HostBehaviour(boost::asio::any_io_executor executor, Config config)
    : config_(config), exchanges_(std::move(config)), timer_(std::move(executor)) {}

void HostBehaviour::set_waker(std::function<void()> wake) {
  wake_ = std::move(wake);
  exchanges_.set_reply_waker(wake_);
  // The timer starts here, not in the constructor: its callback calls wake_ unchecked, and
  // weak_from_this yields nothing until a shared_ptr owns the object.
  arm_timer();
}

void HostBehaviour::arm_timer() {
  timer_.expires_after(kTickInterval);
  // The weak pointer keeps the timer from holding its own object alive. Setting a new expiry
  // cancels a pending wait, which then ends with an error and does not re-arm.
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
  // A peer's second connection only adds its id to the set, so exchanges_ hears of the peer once.
  if (first) {
    exchanges_.on_peer_connected(info.peer.bytes());
  }
  return std::make_unique<StreamHandler>(config_);
}

void HostBehaviour::on_connection_closed(const ConnectionInfo& info) {
  // Exchanges on this connection fail here, even while the peer keeps another connection.
  std::erase_if(inbound_by_stream_,
                [&](const auto& entry) { return entry.first.first == info.id; });
  for (auto route = outbound_.begin(); route != outbound_.end();) {
    if (route->second.connection == info.id) {
      exchanges_.on_outbound_connection_closed(route->first);
      route = outbound_.erase(route);
    } else {
      ++route;
    }
  }
  for (auto route = inbound_.begin(); route != inbound_.end();) {
    if (route->second.connection == info.id) {
      exchanges_.on_inbound_connection_closed(route->first);
      route = inbound_.erase(route);
    } else {
      ++route;
    }
  }
  auto entry = connected_.find(info.peer.bytes());
  if (entry == connected_.end()) {
    return;
  }
  // The set must not stay behind empty: poll takes its first element unchecked.
  entry->second.second.erase(info.id);
  if (entry->second.second.empty()) {
    connected_.erase(entry);
    exchanges_.on_peer_disconnected(info.peer.bytes());
  }
}

void HostBehaviour::on_event(const ConnectionInfo& info, HandlerEvent event) {
  if (const auto* read = std::get_if<ReplyRead>(&event)) {
    outbound_.erase(read->id);
    exchanges_.on_outbound_read(read->id, read->reply);
  } else if (const auto* unsupported = std::get_if<RequestUnsupported>(&event)) {
    outbound_.erase(unsupported->id);
    exchanges_.on_outbound_unsupported(unsupported->id);
  } else if (const auto* broken = std::get_if<RequestBroken>(&event)) {
    outbound_.erase(broken->id);
    exchanges_.on_outbound_io_error(broken->id);
  } else {
    on_inbound_event(info, event);
  }
}

void HostBehaviour::on_inbound_event(const ConnectionInfo& info, const HandlerEvent& event) {
  if (const auto* opened = std::get_if<InboundOpened>(&event)) {
    const Route route{info.peer, info.id, opened->stream};
    auto id = exchanges_.on_inbound_stream(info.peer.bytes(), now());
    if (!id) {
      // No Actions are at hand here, so the refusal waits for poll.
      pending_refusals_.push_back(route);
      return;
    }
    inbound_.emplace(*id, route);
    // Handlers number their streams separately, so two connections can both have a stream 1; the
    // connection id keeps the keys apart.
    inbound_by_stream_[{info.id, opened->stream}] = *id;
    return;
  }
  std::uint64_t stream = 0;
  if (const auto* read = std::get_if<RequestRead>(&event)) {
    stream = read->stream;
  } else if (const auto* written = std::get_if<ReplyWritten>(&event)) {
    stream = written->stream;
  } else {
    // on_event has taken the three outbound events and InboundOpened returned above, so only
    // InboundBroken can be left for std::get.
    stream = std::get<InboundBroken>(event).stream;
  }
  auto entry = inbound_by_stream_.find({info.id, stream});
  if (entry == inbound_by_stream_.end()) {
    return;  // failed already (a time-out or the stream limit)
  }
  const InboundId id = entry->second;
  if (const auto* read = std::get_if<RequestRead>(&event)) {
    // Both routes stay, as the reply or a reset must still find the stream.
    exchanges_.on_inbound_read(id, read->request);
    return;
  }
  inbound_by_stream_.erase(entry);
  inbound_.erase(id);
  if (std::holds_alternative<ReplyWritten>(event)) {
    exchanges_.on_response_written(id);
  } else {
    exchanges_.on_inbound_io_error(id);
  }
}

RequestId HostBehaviour::send_request(const PeerId& peer, std::string_view json) {
  return exchanges_.send_request(peer.bytes(), json, now());
}

void HostBehaviour::notify(const Route& route, HandlerMessage message, Actions& actions) {
  actions.notify(route.peer, route.connection, std::move(message));
}

void HostBehaviour::poll(Actions& actions) {
  // Ticking first lets whatever it queues go out in this same poll.
  exchanges_.tick(now());
  for (const Route& route : std::exchange(pending_refusals_, {})) {
    notify(route, RefuseStream{route.stream}, actions);
  }
  while (auto action = exchanges_.poll()) {
    if (auto* open = std::get_if<OpenStream>(&*action)) {
      auto peer = connected_.find(open->peer);
      if (peer == connected_.end()) {
        exchanges_.on_peer_disconnected(open->peer);
        continue;
      }
      // Takes the lowest connection id; stream stays 0 because handlers find outbound streams by
      // request id.
      const Route route{peer->second.first, *peer->second.second.begin(), 0};
      outbound_.emplace(open->id, route);
      notify(route, SendRequest{open->id, std::move(open->request)}, actions);
    } else if (auto* reset = std::get_if<ResetOutbound>(&*action)) {
      if (auto route = outbound_.find(reset->id); route != outbound_.end()) {
        notify(route->second, CancelRequest{reset->id}, actions);
        outbound_.erase(route);
      }
    } else if (auto* write = std::get_if<WriteResponse>(&*action)) {
      // The route outlives the write: it goes when ReplyWritten or InboundBroken arrives, or the
      // connection closes.
      if (auto route = inbound_.find(write->id); route != inbound_.end()) {
        notify(route->second, WriteReply{route->second.stream, std::move(write->response)},
               actions);
      }
    } else if (auto* refuse = std::get_if<ResetInbound>(&*action)) {
      if (auto route = inbound_.find(refuse->id); route != inbound_.end()) {
        notify(route->second, RefuseStream{route->second.stream}, actions);
        // Must precede the erase below, which destroys the route this key is read from.
        inbound_by_stream_.erase({route->second.connection, route->second.stream});
        inbound_.erase(route);
      }
    } else if (auto* dial = std::get_if<DialPeer>(&*action)) {
      exchanges_.on_dial_failure(dial->peer);
    } else if (auto* event = std::get_if<Event>(&*action)) {
      actions.generate(std::move(*event));
    }
  }
}

}  // namespace p2p::request_response
