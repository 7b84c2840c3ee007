#pragma once
// A Transport knows how to reach addresses of one kind (TCP, WebSocket, ...). The host offers an
// address to each of its transports in turn; one that cannot serve it answers kUnsupported and
// the host tries the next.
//
// Thread safety: a Transport may be used from any number of coroutines at once.

#include <memory>
#include <vector>

#include "platform/p2p/core/connection.hpp"

namespace p2p {

class Listener {
 public:
  virtual ~Listener() = default;
  // The addresses connections arrive on, with wildcard hosts and port 0 resolved to what the
  // operating system bound where it can tell (a listener on 0.0.0.0 reports each interface).
  virtual std::vector<Multiaddr> addresses() const = 0;
  // The next inbound connection; kClosed once close() was called.
  virtual Awaitable<Result<std::unique_ptr<RawConnection>>> accept() = 0;
  virtual void close() = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // True when dial() would try `address` (without a trailing /p2p component).
  virtual bool can_dial(const Multiaddr& address) const = 0;
  virtual Awaitable<Result<std::unique_ptr<RawConnection>>> dial(const Multiaddr& address) = 0;
  virtual Awaitable<Result<std::unique_ptr<Listener>>> listen(const Multiaddr& address) = 0;
};

}  // namespace p2p
