/*
 * Secures raw connections with TLS, reusing one context while the local identity stays the same.
 * Both entry points run through the muxer-offering one, which obtains the context first and then
 * hands the connection to the handshake.
 */
#include "platform/p2p/tls/tls_upgrade.hpp"

#include "platform/p2p/tls/tls_connection.hpp"

namespace p2p::tls {

Result<TlsContext> TlsUpgrade::context_for(const Keypair& local) {
  const std::lock_guard lock(mutex_);
  if (!context_ || identity_ != local.public_key()) {
    auto made = TlsContext::create(local);
    if (!made) {
      return std::unexpected(made.error());
    }
    // Reached only once creation has succeeded, so a failure leaves the earlier context and
    // identity still matching each other.
    context_ = std::move(*made);
    identity_ = local.public_key();
  }
  // Copied while the lock is held, so a later change of identity cannot replace the context a
  // handshake is using.
  return *context_;
}

Awaitable<Result<std::unique_ptr<SecureConnection>>> TlsUpgrade::secure(
    std::unique_ptr<RawConnection> connection, const Keypair& local, Role role,
    std::optional<PeerId> expected_peer) {
  return secure_offering_muxers(std::move(connection), local, role, std::move(expected_peer), {});
}

Awaitable<Result<std::unique_ptr<SecureConnection>>> TlsUpgrade::secure_offering_muxers(
    std::unique_ptr<RawConnection> connection, const Keypair& local, Role role,
    std::optional<PeerId> expected_peer, std::span<const std::string> muxers) {
  auto context = context_for(local);
  // The connection has not been handed on yet, so this path closes it itself.
  if (!context) {
    (void)co_await connection->close();
    co_return std::unexpected(context.error());
  }
  auto secured = co_await secure_with_tls(*context, std::move(connection), role,
                                          std::move(expected_peer), muxers);
  if (!secured) {
    co_return std::unexpected(secured.error());
  }
  co_return std::unique_ptr<SecureConnection>(std::move(*secured));
}

}  // namespace p2p::tls
