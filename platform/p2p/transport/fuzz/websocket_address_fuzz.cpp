// Relay addresses reach the dialler from the relay list and from gossip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/p2p/transport/websocket_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto address = p2p::transport::parse_websocket_address(text)) {
    // What is printed must read back as the same address.
    if (p2p::transport::parse_websocket_address(p2p::transport::to_multiaddr(*address)) !=
        address) {
      __builtin_trap();
    }
  }
  return 0;
}
