// A connection secured by the libp2p TLS handshake. The handshake runs over a raw connection
// that the secured connection then owns; the result is a byte stream of plaintext for the muxer.
//
// Concurrency as for every ByteStream: one read_some and one write_all at a time, close during
// either; the reader and the writer may sit on different threads, since the session's reading
// and writing directions share no state (session.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/p2p/core/security.hpp"
#include "platform/p2p/error.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "platform/p2p/tls/session.hpp"

namespace p2p::tls {

class TlsConnection final : public SecureConnection {
 public:
  // REQUIRES: session.handshake_done().
  TlsConnection(std::unique_ptr<RawConnection> raw, TlsSession session);

  const PeerId& remote_peer() const override { return session_.remote_peer(); }
  const Multiaddr& remote_address() const override { return raw_->remote_address(); }
  std::optional<std::string_view> early_muxer() const override { return session_.early_muxer(); }

  // Plaintext; 0 once the peer has closed the session or the connection beneath ended. Fails
  // with kProtocol / errors::kSessionFailed, or with the error of the connection beneath.
  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override;
  // Fails with kClosed / errors::kClosedHere after close(), or as read_some.
  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override;
  // Sends the closing alert (unless a write is under way), then closes the connection beneath.
  // Closing twice is no failure.
  Awaitable<Result<void>> close() override;

 private:
  std::unique_ptr<RawConnection> raw_;
  // Set while write_all or the closing alert is on the connection beneath, which takes one
  // write at a time; a close that meets a write leaves the alert out.
  std::atomic<bool> writing_ = false;
  std::atomic<bool> closed_ = false;
  TlsSession session_;
  // Ciphertext taken from the connection per read (tls_connection.cpp).
  std::size_t read_size_;
  // The ciphertext of the write under way; its buffer goes back to the session for the next.
  std::vector<std::uint8_t> output_;
};

// Runs the handshake over `raw` in `role` (the dialler is the initiator), offering `muxers` for
// early muxer negotiation (session.hpp). With `expected_peer`,
// a certificate of any other peer fails with kSecurity / errors::kPeerMismatch. Fails also
// with the certificate's and the session's errors (errors.hpp), kClosed / errors::kPeerClosed
// when the connection ends first, or the error of the connection beneath. The connection is
// closed on every failure.
Awaitable<Result<std::unique_ptr<TlsConnection>>> secure_with_tls(
    const TlsContext& context, std::unique_ptr<RawConnection> raw, Role role,
    std::optional<PeerId> expected_peer, std::span<const std::string> muxers = {});

}  // namespace p2p::tls
