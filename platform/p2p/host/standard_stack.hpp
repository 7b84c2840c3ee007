#pragma once
// The transports and upgrades every host of the node uses: TCP, then WebSocket over TCP (host
// names resolved by the system's resolver), secured by TLS or Noise (TLS offered first),
// multiplexed by Yamux. The caller adds its behaviours before building the Host.

#include <boost/asio/any_io_executor.hpp>

#include "platform/p2p/host/host.hpp"

namespace p2p {

HostParts standard_host_parts(boost::asio::any_io_executor executor, Keypair identity,
                              HostConfig config = {});

}  // namespace p2p
