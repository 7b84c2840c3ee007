#pragma once
// The identities the noise suites handshake with: a key pair whose seed is 32 bytes of `fill`,
// so that each side of a test has its own fixed key.

#include <cstdint>

#include "platform/p2p/identity/keypair.hpp"

namespace p2p::noise::testing {

inline Keypair identity(std::uint8_t fill) {
  return *Keypair::from_seed(Bytes(32, fill));
}

}  // namespace p2p::noise::testing
