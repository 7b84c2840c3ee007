/*
 * Runs a TLS session over a raw byte stream. The session does no I/O itself: ciphertext read from
 * the stream is put into it, and what it wants to send is taken out and written by flush. The
 * handshake alternates these steps until the session reports completion, then hands stream and
 * session to a SecureConnection. From there reads decrypt into a small plaintext store that
 * callers drain, and writes encrypt and flush in one go.
 */
#include "platform/p2p/tls/secure_connection.hpp"

#include <algorithm>

namespace p2p::tls {
namespace {

namespace asio = boost::asio;

// One full TLS record with its header and tag.
constexpr std::size_t kRecordBuffer = 16 * 1024 + 256;

asio::awaitable<std::expected<void, std::string>> flush(ByteStream& raw, TlsSession& session) {
  const auto ciphertext = session.take_ciphertext();
  if (ciphertext.empty()) {
    co_return std::expected<void, std::string>{};
  }
  co_return co_await raw.write_all(ciphertext);
}

Error stream_error(const std::string& text) {
  return Error{ErrorKind::kHandshake, std::string(errors::kStreamFailed) + text};
}

asio::awaitable<std::expected<std::unique_ptr<SecureConnection>, Error>> handshake(
    std::unique_ptr<ByteStream> raw, std::expected<TlsSession, Error> started) {
  if (!started) {
    co_return std::unexpected(started.error());
  }
  TlsSession session = std::move(*started);
  std::vector<std::uint8_t> buffer(kRecordBuffer);
  while (true) {
    // Advancing comes before the first read because a client has to speak first; waiting for input
    // here would leave both ends silent.
    const auto progress = session.advance_handshake();
    // Even a failure leaves ciphertext to send: the alert that tells the peer why.
    const auto sent = co_await flush(*raw, session);
    // Checked ahead of the send result, so the handshake's own error is reported even if its alert
    // could not be sent.
    if (!progress) {
      co_await raw->close();
      co_return std::unexpected(progress.error());
    }
    if (!sent) {
      co_await raw->close();
      co_return std::unexpected(stream_error(sent.error()));
    }
    if (*progress) {
      // Application data that arrived together with the last handshake bytes is already inside the
      // session, so moving the session carries it over.
      co_return std::make_unique<SecureConnection>(std::move(raw), std::move(session));
    }
    const auto received = co_await raw->read_some(buffer);
    if (!received || *received == 0) {
      co_await raw->close();
      co_return std::unexpected(received
                                    ? Error{ErrorKind::kClosed, std::string(errors::kPeerClosed)}
                                    : stream_error(received.error()));
    }
    session.put_ciphertext(std::span(buffer).first(*received));
  }
}

}  // namespace

SecureConnection::SecureConnection(std::unique_ptr<ByteStream> raw, TlsSession session)
    : raw_(std::move(raw)), session_(std::move(session)), ciphertext_buffer_(kRecordBuffer) {}

asio::awaitable<std::expected<std::size_t, std::string>> SecureConnection::read_some(
    std::span<std::uint8_t> buffer) {
  // Asks the session before the stream, since earlier input may hold more records. An empty result
  // means more ciphertext is needed, and no value means the end, reported as 0. A record can take
  // several rounds to arrive.
  while (plaintext_offset_ == plaintext_.size()) {
    auto decrypted = session_.read();
    if (!decrypted) {
      co_return std::unexpected(decrypted.error().text);
    }
    if (!*decrypted) {
      co_return 0;
    }
    if (!(*decrypted)->empty()) {
      plaintext_ = std::move(**decrypted);
      plaintext_offset_ = 0;
      break;
    }
    const auto received = co_await raw_->read_some(ciphertext_buffer_);
    if (!received) {
      co_return std::unexpected(received.error());
    }
    if (*received == 0) {
      co_return 0;
    }
    session_.put_ciphertext(std::span(ciphertext_buffer_).first(*received));
  }
  // Hands out at most what fits and leaves the rest for the next call. A zero-length buffer also
  // yields 0, so 0 signals the end only for a non-empty one.
  const std::size_t count = std::min(buffer.size(), plaintext_.size() - plaintext_offset_);
  std::copy_n(plaintext_.begin() + static_cast<std::ptrdiff_t>(plaintext_offset_), count,
              buffer.begin());
  plaintext_offset_ += count;
  co_return count;
}

asio::awaitable<std::expected<void, std::string>> SecureConnection::write_all(
    std::span<const std::uint8_t> bytes) {
  if (auto written = session_.write(bytes); !written) {
    co_return std::unexpected(written.error().text);
  }
  co_return co_await flush(*raw_, session_);
}

asio::awaitable<void> SecureConnection::close() {
  session_.close();
  // The closing alert has to go out before the stream closes. The result is ignored, as the stream
  // is closed either way.
  co_await flush(*raw_, session_);
  co_await raw_->close();
}

asio::awaitable<std::expected<std::unique_ptr<SecureConnection>, Error>> secure_outbound(
    const TlsContext& context, std::unique_ptr<ByteStream> raw,
    std::vector<std::uint8_t> expected_peer_id) {
  // A failed start is passed on as it is; handshake returns its error before touching the stream.
  // Only this side names the peer id it expects.
  co_return co_await handshake(
      std::move(raw), TlsSession::start(context, Role::kClient, std::move(expected_peer_id)));
}

asio::awaitable<std::expected<std::unique_ptr<SecureConnection>, Error>> secure_inbound(
    const TlsContext& context, std::unique_ptr<ByteStream> raw) {
  co_return co_await handshake(std::move(raw), TlsSession::start(context, Role::kServer));
}

}  // namespace p2p::tls
