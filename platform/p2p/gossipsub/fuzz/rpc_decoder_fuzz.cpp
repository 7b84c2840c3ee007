// Feeds arbitrary bytes to the frame reader and the RPC decoder; whatever decodes must encode
// and decode again to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/p2p/gossipsub/rpc_framing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (auto rpc = p2p::gossipsub::decode_rpc(input)) {
    auto again = p2p::gossipsub::decode_rpc(p2p::gossipsub::encode_rpc(*rpc));
    if (!again || !(*again == *rpc)) {
      std::abort();
    }
  }
  p2p::gossipsub::RpcFraming framing(65536);
  (void)framing.on_inbound_bytes(input);
  return 0;
}
