#pragma once
// The host's outbound connections: each dial is queued, at most HostConfig::dial_concurrency run
// at once, and each is connected, secured and multiplexed within one
// HostConfig::negotiation_timeout (kTimeout, host_errors::kDialTimeout, when it is not). A dial
// that succeeds joins the connection pool; one that fails is reported as OutgoingConnectionError.
//
// Thread safety: touched only on the host strand. Lifetime: a part of the HostState it is made
// with; a waiting dial names nothing of the host, so it does not keep the host alive.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

#include "platform/p2p/host/task_set.hpp"
#include "platform/p2p/transport/upgrader.hpp"

namespace p2p {

class HostState;

class Dialer {
 public:
  // Told the dial's outcome: the peer, or the error OutgoingConnectionError carries.
  using DialDone = std::function<void(Result<PeerId>)>;

  explicit Dialer(HostState& host) : host_(host) {}
  Dialer(const Dialer&) = delete;
  Dialer& operator=(const Dialer&) = delete;

  // Queues a dial of `address` (a trailing /p2p names the peer it must authenticate as); once
  // the host has stopped, it fails at once with kClosed.
  void start(Multiaddr address, std::optional<DialDone> done);
  // Fails the waiting dials with kClosed, then aborts the running ones, which fail likewise.
  Awaitable<void> stop();

 private:
  struct PendingDial {
    Multiaddr address;
    std::optional<DialDone> done;
  };
  void next();
  Awaitable<void> dial(PendingDial pending);
  void finish(PendingDial& pending, Result<PeerId> outcome);
  Awaitable<Result<UpgradedConnection>> dial_and_upgrade(const Multiaddr& address);

  HostState& host_;
  std::deque<PendingDial> waiting_;
  std::size_t running_ = 0;
  TaskSet dials_;  // the running ones; stop() aborts them
};

}  // namespace p2p
