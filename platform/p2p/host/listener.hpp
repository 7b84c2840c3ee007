#pragma once
// The host's inbound connections: its listeners and their accept loops, the limits on inbound
// connections (HostConfig::max_inbound_connections, in all and per remote IP; one beyond them
// is closed before anything is read from it, and reported as IncomingConnectionError), and the
// upgrade of each accepted connection within HostConfig::negotiation_timeout, after which it
// joins the connection pool. A listener whose accept fails is reported as ListenerError and
// tries again after a pause (accept_backoff.hpp).
//
// Thread safety: touched only on the host strand, but for addresses(), which any thread may call.
// Lifetime: a part of the HostState it is made with.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/p2p/core/transport.hpp"
#include "platform/p2p/host/inbound_place.hpp"
#include "platform/p2p/host/task_set.hpp"
#include "platform/runtime/task.hpp"

namespace p2p {

class HostState;

class HostListener {
 public:
  explicit HostListener(HostState& host) : host_(host) {}
  HostListener(const HostListener&) = delete;
  HostListener& operator=(const HostListener&) = delete;

  // Listens on `address` and answers the bound addresses, each also reported as
  // NewListenAddress; kUnsupported when no transport serves it or the host has stopped.
  Awaitable<Result<std::vector<Multiaddr>>> listen(const Multiaddr& address);
  // Every address bound so far.
  std::vector<Multiaddr> addresses() const;
  // Closes the listeners, ends their accept loops and aborts the upgrades that run.
  Awaitable<void> stop();

 private:
  Awaitable<void> accept_loop(Listener& listener);
  std::unique_ptr<InboundPlace> take_inbound_place(const Multiaddr& remote);
  void give_back_inbound_place(const std::string& ip);
  Awaitable<void> inbound(std::unique_ptr<RawConnection> raw, std::unique_ptr<InboundPlace> place);

  HostState& host_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<runtime::TaskHandle> listener_tasks_;
  TaskSet upgrades_;  // inbound connections being upgraded; stop() aborts them
  // Inbound connections being upgraded or open, in all and by remote IP. Dialled connections
  // are not counted: they always fit.
  std::size_t inbound_connections_ = 0;
  std::map<std::string, std::size_t, std::less<>> inbound_by_ip_;
  mutable std::mutex addresses_mutex_;
  std::vector<Multiaddr> addresses_;  // under addresses_mutex_
};

}  // namespace p2p
