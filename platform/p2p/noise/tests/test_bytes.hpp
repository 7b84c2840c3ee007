#pragma once
// Hex helpers shared by the Noise tests.

#include <string>
#include <string_view>

#include "platform/p2p/noise/crypto_primitives.hpp"

namespace p2p::noise::testing {

Bytes from_hex(std::string_view hex);
std::string to_hex(ByteView bytes);

}  // namespace p2p::noise::testing
