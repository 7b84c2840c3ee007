#pragma once
// The security protocol "/noise" for the upgrader: runs the libp2p Noise handshake (XX, the
// identity key and its signature of the Noise static key in the payload) over a raw connection
// and yields a NoiseConnection. Stateless; one object serves every connection, from any thread.

#include <string_view>

#include "platform/p2p/core/security.hpp"

namespace p2p::noise {

inline constexpr std::string_view kProtocolId = "/noise";

class NoiseUpgrade final : public SecurityUpgrade {
 public:
  std::string_view protocol_id() const override { return kProtocolId; }
  // Fails with the raw connection's errors, kClosed (errors::kHandshakeEnded) when it ends
  // first, or the handshake's failures (handshake.hpp): kSecurity for a bad signature, tampered
  // messages or a remote that is not `expected_peer`. The raw connection is closed on failure.
  Awaitable<Result<std::unique_ptr<SecureConnection>>> secure(
      std::unique_ptr<RawConnection> connection, const Keypair& local, p2p::Role role,
      std::optional<PeerId> expected_peer) override;
};

}  // namespace p2p::noise
