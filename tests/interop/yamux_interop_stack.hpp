#pragma once
// What the yamux interop suites dial the other implementations' nodes with: a fresh identity,
// noise and yamux, and the echo protocol those nodes serve.

#include <string>

#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/noise/noise_upgrade.hpp"
#include "platform/p2p/transport/upgrader.hpp"
#include "platform/p2p/yamux/yamux_upgrade.hpp"

namespace p2p::yamux::testing {

inline const std::string kEcho = "/test/echo/1.0.0";

struct Stack {
  Keypair identity = Keypair::generate();
  noise::NoiseUpgrade noise;
  YamuxUpgrade yamux;
  UpgradeStack upgrade{&identity, {&noise}, &yamux};
};

}  // namespace p2p::yamux::testing
