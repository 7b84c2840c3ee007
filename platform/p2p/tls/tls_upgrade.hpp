// The TLS security protocol as the upgrader sees it: "/tls/1.0.0", agreed by multistream-select
// before the handshake, which also carries an offer of muxers (early muxer negotiation).
//
// The certificate and OpenSSL context are made on first use for an identity and kept for the
// connections that follow with the same identity. Safe to use from any number of coroutines.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/p2p/core/security.hpp"
#include "platform/p2p/tls/session.hpp"

namespace p2p::tls {

inline constexpr std::string_view kProtocolId = "/tls/1.0.0";

class TlsUpgrade final : public SecurityUpgrade {
 public:
  std::string_view protocol_id() const override { return kProtocolId; }

  // Fails as secure_with_tls (tls_connection.hpp), or with kIo / errors::kOpenSsl when the
  // certificate cannot be made.
  Awaitable<Result<std::unique_ptr<SecureConnection>>> secure(
      std::unique_ptr<RawConnection> connection, const Keypair& local, Role role,
      std::optional<PeerId> expected_peer) override;
  Awaitable<Result<std::unique_ptr<SecureConnection>>> secure_offering_muxers(
      std::unique_ptr<RawConnection> connection, const Keypair& local, Role role,
      std::optional<PeerId> expected_peer, std::span<const std::string> muxers) override;

 private:
  Result<TlsContext> context_for(const Keypair& local);

  std::mutex mutex_;  // guards the two members below; never held across a suspension
  std::optional<PublicKey> identity_;
  std::optional<TlsContext> context_;
};

}  // namespace p2p::tls
