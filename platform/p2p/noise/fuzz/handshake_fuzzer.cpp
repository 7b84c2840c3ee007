// Feeds arbitrary bytes to both sides of the handshake as if they came from the remote, split
// at a point the input chooses, so partial frames are exercised too.

#include <cstddef>
#include <cstdint>

#include "platform/p2p/noise/handshake.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace p2p::noise;
  if (size == 0) {
    return 0;
  }
  static const p2p::Keypair identity = *p2p::Keypair::from_seed(Bytes(32, 1));
  const ByteView input(data + 1, size - 1);
  const std::size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
  for (const Role role : {Role::kInitiator, Role::kResponder}) {
    auto handshake =
        role == Role::kInitiator ? Handshake::initiator(identity) : Handshake::responder(identity);
    if (!handshake) {
      return 0;
    }
    (void)handshake->take_outgoing();
    if (handshake->receive(input.first(split))) {
      (void)handshake->receive(input.subspan(split));
    }
  }
  return 0;
}
