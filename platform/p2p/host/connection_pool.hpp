#pragma once
// The host's open connections: it adds an upgraded connection (one handler per behaviour, or
// none when a behaviour refuses it), opens outbound streams on it, closes it (when asked, when
// its muxer ends, or once it has been idle for HostConfig::idle_connection_timeout) and tells
// the behaviours and the application of each step.
//
// Thread safety: touched only on the host strand, but for is_connected(), which any thread may
// call. Lifetime: a part of the HostState it is made with.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/p2p/host/behaviour.hpp"
#include "platform/p2p/host/connection.hpp"
#include "platform/p2p/host/task_set.hpp"
#include "platform/p2p/transport/upgrader.hpp"

namespace p2p {

class HostState;

class ConnectionPool {
 public:
  explicit ConnectionPool(HostState& host) : host_(host) {}
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Takes `upgraded` into the pool, starts its handlers and reports ConnectionEstablished;
  // kRefused (host_errors::kConnectionRefused) when a behaviour refused it, which closes it.
  // `dialled` is the address a dial named; `inbound_place` the place an inbound one takes.
  Result<PeerId> add(UpgradedConnection upgraded, Role role, std::optional<Multiaddr> dialled,
                     std::unique_ptr<InboundPlace> inbound_place = nullptr);
  // Closes connection `id` and reports ConnectionClosed with `cause`; answers once it is
  // closed, also when another close of it runs. Nothing when there is no such connection.
  Awaitable<void> close(ConnectionId id, std::optional<Error> cause);
  // Closes every connection to `peer`; false when there was none.
  Awaitable<bool> disconnect(const PeerId& peer);
  // An open connection to `peer` that is not closing, or none.
  std::shared_ptr<Connection> connection_to(const PeerId& peer) const;
  // Opens a stream on `connection` and negotiates `protocol` (lazily, once the remote accepted
  // it on this connection); kTimeout when the remote has not answered within
  // HostConfig::negotiation_timeout, kUnsupported when it refused.
  Awaitable<Result<std::unique_ptr<MuxedStream>>> open_on(std::shared_ptr<Connection> connection,
                                                          std::string protocol);
  // Hands a behaviour's message to its handler on the connections it names.
  void notify(const Behaviour& behaviour, const NotifyHandlerAction& notify);
  // Closes, detached, the connections to `peer` (only `connection`, if it names one).
  void close_matching(const PeerId& peer, std::optional<ConnectionId> connection);
  bool is_connected(const PeerId& peer) const;
  // Waits for the closes of refused connections, then closes every connection.
  Awaitable<void> stop();

 private:
  Awaitable<void> watch_idle(std::shared_ptr<Connection> connection);

  HostState& host_;
  std::map<ConnectionId, std::shared_ptr<Connection>> connections_;
  ConnectionId next_connection_ = 1;
  // Closes of connections a behaviour refused; stop() waits for them, as for every connection.
  TaskSet refused_closes_;
  mutable std::mutex connected_mutex_;
  std::multiset<PeerId> connected_;  // a peer once per open connection, under connected_mutex_
};

}  // namespace p2p
