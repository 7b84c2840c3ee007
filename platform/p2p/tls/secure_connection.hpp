// A connection secured by the libp2p TLS handshake: the protocol "/tls/1.0.0" once
// multistream-select has agreed on it. The handshake runs over a ByteStream that the secured
// connection then owns, and the result is again a ByteStream, of plaintext, for the muxer.
//
// A SecureConnection allows one read and one write at a time, which may interleave at their
// suspension points but must not run on two threads at once (one strand drives both).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/p2p/tls/byte_stream.hpp"
#include "platform/p2p/tls/errors.hpp"
#include "platform/p2p/tls/identity_binding.hpp"
#include "platform/p2p/tls/session.hpp"

namespace p2p::tls {

inline constexpr std::string_view kProtocolId = "/tls/1.0.0";

class SecureConnection final : public ByteStream {
 public:
  SecureConnection(std::unique_ptr<ByteStream> raw, TlsSession session);

  // The authenticated peer at the other end.
  const RemotePeer& remote_peer() const { return session_.remote_peer(); }

  // Plaintext; 0 once the peer has closed the session or the stream beneath ended. Fails with
  // the text of a TLS failure (errors::kSessionFailed ...) or of the stream beneath.
  boost::asio::awaitable<std::expected<std::size_t, std::string>> read_some(
      std::span<std::uint8_t> buffer) override;
  boost::asio::awaitable<std::expected<void, std::string>> write_all(
      std::span<const std::uint8_t> bytes) override;
  // Sends the closing alert, then closes the stream beneath.
  boost::asio::awaitable<void> close() override;

 private:
  std::unique_ptr<ByteStream> raw_;
  TlsSession session_;
  std::vector<std::uint8_t> plaintext_;  // decrypted, not yet read
  std::size_t plaintext_offset_ = 0;
  std::vector<std::uint8_t> ciphertext_buffer_;
};

// Runs the handshake as the dialler, which knows whom it dials: a certificate of any other peer
// than `expected_peer_id` fails with kPeerMismatch. Fails also with the certificate's and the
// session's errors (errors.hpp), kClosed / errors::kPeerClosed when the stream ends first, or
// kHandshake / errors::kStreamFailed followed by the stream's own text.
boost::asio::awaitable<std::expected<std::unique_ptr<SecureConnection>, Error>> secure_outbound(
    const TlsContext& context, std::unique_ptr<ByteStream> raw,
    std::vector<std::uint8_t> expected_peer_id);

// Runs the handshake as the listener, which learns the peer from its certificate.
// Fails as secure_outbound, without kPeerMismatch.
boost::asio::awaitable<std::expected<std::unique_ptr<SecureConnection>, Error>> secure_inbound(
    const TlsContext& context, std::unique_ptr<ByteStream> raw);

}  // namespace p2p::tls
