#include "platform/p2p/host/standard_stack.hpp"

#include "platform/p2p/yamux/yamux_upgrade.hpp"
#include "platform/p2p/noise/noise_upgrade.hpp"
#include "platform/p2p/transport/tcp_transport.hpp"

namespace p2p {

HostParts standard_host_parts(boost::asio::any_io_executor executor, Keypair identity,
                              HostConfig config) {
  HostParts parts{std::move(identity), config, {}, {}, nullptr, {}};
  parts.transports.push_back(std::make_unique<TcpTransport>(std::move(executor)));
  parts.securities.push_back(std::make_unique<noise::NoiseUpgrade>());
  parts.muxer = std::make_unique<yamux::YamuxUpgrade>();
  return parts;
}

}  // namespace p2p
