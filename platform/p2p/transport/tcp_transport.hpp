#pragma once
// Plain TCP: dials and listens on /ip4/<a>/tcp/<port> and /ip6/<a>/tcp/<port> (a trailing /p2p
// component is allowed and ignored here). Host names are not resolved: a /dns address is
// kUnsupported (the WebSocket transport resolves names). Sockets have no-delay on; listeners
// have a backlog of 1024 and reuse the address.

#include <boost/asio/any_io_executor.hpp>

#include "platform/p2p/core/transport.hpp"

namespace p2p {

inline constexpr int kTcpListenBacklog = 1024;

class TcpTransport final : public Transport {
 public:
  explicit TcpTransport(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  bool can_dial(const Multiaddr& address) const override;
  Awaitable<Result<std::unique_ptr<RawConnection>>> dial(const Multiaddr& address) override;
  Awaitable<Result<std::unique_ptr<Listener>>> listen(const Multiaddr& address) override;

 private:
  boost::asio::any_io_executor executor_;
};

}  // namespace p2p
