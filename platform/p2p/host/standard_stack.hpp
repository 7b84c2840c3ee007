#pragma once
// The transports and upgrades every host of the node uses: TCP, secured by Noise, multiplexed
// by Yamux. The caller adds its behaviours (and further transports or securities) before
// building the Host.

#include <boost/asio/any_io_executor.hpp>

#include "platform/p2p/host/host.hpp"

namespace p2p {

HostParts standard_host_parts(boost::asio::any_io_executor executor, Keypair identity,
                              HostConfig config = {});

}  // namespace p2p
