// Feeds arbitrary bytes to the transport-phase frame decoder and to the payload and identity
// key parsers.

#include <cstddef>
#include <cstdint>

#include "platform/p2p/noise/handshake_payload.hpp"
#include "platform/p2p/noise/identity_key.hpp"
#include "platform/p2p/noise/secure_channel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace p2p::noise;
  const ByteView input(data, size);
  SecureChannel channel(CipherState(Key{}), CipherState(Key{}), RemoteIdentity{}, {});
  Bytes plaintext;
  if (channel.open(input, plaintext)) {
    (void)channel.finish_input();
  }
  (void)decode_payload(input);
  (void)decode_public_key(input);
  return 0;
}
