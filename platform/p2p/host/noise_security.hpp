#pragma once
// Noise ("/noise") as a SecurityUpgrade: drives the sans-IO handshake and channel of
// platform/p2p/noise over a raw connection. The secured connection allows one reader and one
// writer at once, as every ByteStream.

#include "platform/p2p/transport/security.hpp"

namespace p2p {

inline constexpr std::string_view kNoiseProtocolId = "/noise";

class NoiseSecurity final : public SecurityUpgrade {
 public:
  std::string_view protocol_id() const override { return kNoiseProtocolId; }
  // Fails with kSecurity for a failed handshake or an unexpected peer, and with the
  // connection's own error when it breaks mid-handshake.
  Awaitable<Result<std::unique_ptr<SecureConnection>>> secure(
      std::unique_ptr<RawConnection> connection, const Keypair& local, Role role,
      std::optional<PeerId> expected_peer) override;
};

}  // namespace p2p
