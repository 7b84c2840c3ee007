// Feeds arbitrary bytes to the transport-phase frame decoder and to the handshake payload
// parser.

#include <cstddef>
#include <cstdint>

#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "platform/p2p/noise/handshake_payload.hpp"
#include "platform/p2p/noise/secure_channel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace p2p::noise;
  const ByteView input(data, size);
  // Static, so the key is derived once and not for each input.
  static const p2p::PublicKey key = p2p::Keypair::from_seed(Bytes(32, 1))->public_key();
  // Built anew for each input, so no buffered bytes or counters carry over and a result depends on
  // that input alone.
  SecureChannel channel(CipherState(Key{}), CipherState(Key{}),
                        RemoteIdentity{key, p2p::PeerId::from_public_key(key), {}}, {});
  Bytes plaintext;
  // The payload parser below runs on the same bytes whether or not open succeeds.
  if (channel.open(input, plaintext)) {
    (void)channel.finish_input();
  }
  (void)decode_payload(input);
  return 0;
}
