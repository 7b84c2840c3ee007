#include "platform/p2p/host/standard_stack.hpp"

#include "platform/p2p/noise/noise_upgrade.hpp"
#include "platform/p2p/tls/tls_upgrade.hpp"
#include "platform/p2p/transport/tcp_transport.hpp"
#include "platform/p2p/transport/websocket_transport.hpp"
#include "platform/p2p/yamux/yamux_upgrade.hpp"

namespace p2p {

HostParts standard_host_parts(boost::asio::any_io_executor executor, Keypair identity,
                              HostConfig config) {
  HostParts parts{std::move(identity), config, {}, {}, nullptr, {}};
  // TCP refuses WebSocket addresses and WebSocket refuses plain TCP ones, so each address
  // reaches exactly one of them.
  parts.transports.push_back(std::make_unique<TcpTransport>(executor));
  parts.transports.push_back(std::make_unique<transport::WebSocketTransport>(executor));
  parts.securities.push_back(std::make_unique<tls::TlsUpgrade>());
  parts.securities.push_back(std::make_unique<noise::NoiseUpgrade>());
  parts.muxer = std::make_unique<yamux::YamuxUpgrade>();
  return parts;
}

}  // namespace p2p
