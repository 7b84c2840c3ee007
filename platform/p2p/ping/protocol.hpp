#pragma once
// The ping protocol: the dialler of a stream sends 32 random bytes, the listener echoes them
// back, and the dialler measures the round trip; repeated on the same stream.

#include <cstddef>
#include <string_view>

namespace p2p::ping {

inline constexpr std::string_view kProtocolId = "/ipfs/ping/1.0.0";
inline constexpr std::size_t kPayloadSize = 32;

}  // namespace p2p::ping
