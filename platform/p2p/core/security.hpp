#pragma once
// A security protocol (Noise, TLS) turns a raw connection into an authenticated, encrypted byte
// stream and learns the remote peer's id. The upgrader negotiates which one with
// multistream-select and then hands the connection to it.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/p2p/core/connection.hpp"
#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/identity/peer_id.hpp"

namespace p2p {

// Who started the connection: the dialer is the initiator of every handshake on it.
enum class Role { kInitiator, kResponder };

// An authenticated channel. Closing it closes the raw connection under it.
class SecureConnection : public ByteStream {
 public:
  virtual const PeerId& remote_peer() const = 0;
  virtual const Multiaddr& remote_address() const = 0;
  // The muxer both ends agreed on within the handshake, so that no multistream-select of the
  // muxer follows; std::nullopt when the muxer is still to be negotiated.
  virtual std::optional<std::string_view> early_muxer() const { return std::nullopt; }
};

class SecurityUpgrade {
 public:
  virtual ~SecurityUpgrade() = default;
  // The multistream-select protocol id, e.g. "/noise" or "/tls/1.0.0".
  virtual std::string_view protocol_id() const = 0;
  // Runs the handshake over `connection` (owned from here on). With `expected_peer`, a remote
  // that proves another identity fails with kSecurity. `local` must outlive the call.
  virtual Awaitable<Result<std::unique_ptr<SecureConnection>>> secure(
      std::unique_ptr<RawConnection> connection, const Keypair& local, Role role,
      std::optional<PeerId> expected_peer) = 0;
  // The same, offering `muxers` (most preferred first) within the handshake where the protocol
  // carries such an offer; the connection's early_muxer() tells what came of it. A protocol
  // that carries none runs secure() alone.
  virtual Awaitable<Result<std::unique_ptr<SecureConnection>>> secure_offering_muxers(
      std::unique_ptr<RawConnection> connection, const Keypair& local, Role role,
      std::optional<PeerId> expected_peer, std::span<const std::string> muxers) {
    (void)muxers;
    return secure(std::move(connection), local, role, std::move(expected_peer));
  }
};

}  // namespace p2p
