// A TLS 1.3 session of the libp2p handshake, free of I/O: the owner moves ciphertext between the
// session and the network, the session turns it into plaintext and back.
//
// Both ends present a certificate (the server demands the client's), both verify the other's
// with verify_certificate (through their context's VerifiedCertificates), and both agree on an ALPN
// protocol: "libp2p", or a muxer both offered in front of it (early muxer negotiation: the client
// lists the muxers it speaks before "libp2p", the server picks the first of its own that the client
// listed), which spares the connection the muxer's own multistream-select. Session tickets are not
// issued, so after the handshake this end sends only application data, the closing alert and
// the answers to the peer's key updates.
//
// OpenSSL runs the handshake; the records after it are protected by the record layer
// (record_layer.hpp). During the handshake a session is used by one task at a time. After it, the
// reading calls (put_ciphertext, ciphertext_room, commit_ciphertext, read, read_into) and the
// writing calls (write, take_ciphertext, close) touch separate state: one task may read while
// another writes, on another thread. After any call, whatever take_ciphertext() returns must
// reach the peer, in order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/p2p/core/security.hpp"
#include "platform/p2p/error.hpp"
#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "platform/p2p/tls/openssl_handles.hpp"
#include "platform/p2p/tls/verified_certificates.hpp"

namespace p2p::tls {

inline constexpr std::string_view kAlpnProtocol = "libp2p";

// The host's certificate and TLS settings, made once per identity and shared by its sessions,
// and the peer certificates those sessions verified (verified_certificates.hpp). Copies share
// one OpenSSL context and one memory of certificates; safe to share between threads once made,
// and sessions keep what they need of it alive.
class TlsContext {
 public:
  // Fails with kIo / errors::kOpenSsl when the certificate or the OpenSSL context cannot be
  // made.
  static Result<TlsContext> create(const Keypair& identity);

  SSL_CTX* native() const { return context_.get(); }
  const std::shared_ptr<VerifiedCertificates>& verified() const { return verified_; }

 private:
  explicit TlsContext(SslContextPtr context)
      : context_(std::move(context)), verified_(std::make_shared<VerifiedCertificates>()) {}
  std::shared_ptr<SSL_CTX> context_;
  std::shared_ptr<VerifiedCertificates> verified_;
};

struct SessionState;

class TlsSession {
 public:
  // The initiator is the TLS client, the responder the server. With `expected_peer`, a
  // certificate of anyone else ends the handshake with kSecurity / errors::kPeerMismatch.
  // `muxers`, most preferred first, are offered for early muxer negotiation; names longer than
  // an ALPN entry (255 bytes) are left out. Fails with kIo / errors::kOpenSsl.
  static Result<TlsSession> start(const TlsContext& context, Role role,
                                  std::optional<PeerId> expected_peer = std::nullopt,
                                  std::span<const std::string> muxers = {});

  TlsSession(TlsSession&&) noexcept;
  TlsSession& operator=(TlsSession&&) noexcept;
  ~TlsSession();

  // Ciphertext received from the peer.
  void put_ciphertext(std::span<const std::uint8_t> bytes);
  // The same without a copy: `size` bytes of the session's memory behind the ciphertext put so
  // far, to receive into; commit_ciphertext(count) then puts its first `count` bytes. The room
  // stays valid, and is touched by no call of the session, until the next call that makes room
  // or puts ciphertext: a reader may receive into it while a writer encrypts.
  std::span<std::uint8_t> ciphertext_room(std::size_t size);
  // REQUIRES: count <= the size of the room made last.
  void commit_ciphertext(std::size_t count);
  // Ciphertext to send to the peer, taken out of the session.
  std::vector<std::uint8_t> take_ciphertext();
  // The same into `into`, whose buffer the session keeps for the ciphertext that follows: a
  // writer that hands its buffer back with every take allocates nothing once both have grown.
  void take_ciphertext(std::vector<std::uint8_t>& into);

  // Moves the handshake on with the ciphertext put so far: true once it has finished, false
  // while it waits for more from the peer. A client must still send take_ciphertext() after
  // true (its last flight). Fails with the certificate's error (kSecurity), or kProtocol
  // (errors::kNoAlpn, or kHandshakeFailed with OpenSSL's reason, for example an alert from a
  // peer that refused our certificate); a failed session stays failed.
  Result<bool> advance_handshake();
  bool handshake_done() const;

  // REQUIRES: handshake_done().
  const PeerId& remote_peer() const;
  // The muxer both ends agreed on in the handshake; std::nullopt when they agreed on "libp2p"
  // alone, and the muxer is still to be negotiated. REQUIRES: handshake_done().
  const std::optional<std::string>& early_muxer() const;

  // Encrypts `plaintext` into the outgoing ciphertext, in records of at most 16 KiB of it.
  // Fails with kProtocol / errors::kNotReady before the handshake, with the handshake's failure,
  // or kProtocol / kSessionFailed once reading failed or after close().
  Result<void> write(std::span<const std::uint8_t> plaintext);

  // Plaintext decrypted from the ciphertext put so far: empty when more ciphertext is needed,
  // std::nullopt once the peer has closed the session (its closing alert) and nothing is left.
  // Fails with kProtocol / errors::kNotReady, or kProtocol / kSessionFailed on a bad record or
  // an alert (record_layer.hpp); a failed session stays failed.
  Result<std::optional<std::vector<std::uint8_t>>> read();
  // The same into `buffer`, as much as fits: the count (0 when more ciphertext is needed, or
  // for an empty buffer), std::nullopt once the peer has closed and nothing is left. Decrypts
  // straight into the caller's memory.
  Result<std::optional<std::size_t>> read_into(std::span<std::uint8_t> buffer);

  // Queues the closing alert; nothing may be written afterwards.
  void close();

 private:
  explicit TlsSession(std::unique_ptr<SessionState> state);
  std::unique_ptr<SessionState> state_;
};

}  // namespace p2p::tls
