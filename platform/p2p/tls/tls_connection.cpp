#include "platform/p2p/tls/tls_connection.hpp"

#include <algorithm>

#include "platform/p2p/tls/errors.hpp"

namespace p2p::tls {
namespace {

// One full TLS record with its header and tag: what a handshake flight is read in.
constexpr std::size_t kRecordBuffer = 16 * 1024 + 256;
// Ciphertext taken from the connection per read once a read has filled one record's buffer:
// 16 records, as much as a muxer hands the writer at the other end at once, so that a bulk
// transfer costs one read call per write of its peer rather than one per record or few. A
// connection that carries only small messages keeps the one record's buffer, and a connection
// set-up touches no more memory than that.
constexpr std::size_t kReadChunk = 16 * kRecordBuffer;
// The ciphertext buffer of writes is kept between them up to this capacity.
constexpr std::size_t kKeptOutput = 1024 * 1024;

Awaitable<Result<void>> write_output(ByteStream& raw, std::vector<std::uint8_t> ciphertext) {
  if (ciphertext.empty()) {
    co_return Result<void>{};
  }
  co_return co_await raw.write_all(ciphertext);
}

}  // namespace

TlsConnection::TlsConnection(std::unique_ptr<RawConnection> raw, TlsSession session)
    : raw_(std::move(raw)), session_(std::move(session)), read_size_(kRecordBuffer) {}

Awaitable<Result<std::size_t>> TlsConnection::read_some(std::span<std::uint8_t> buffer) {
  for (;;) {
    const auto decrypted = session_.read_into(buffer);
    if (!decrypted) {
      co_return std::unexpected(decrypted.error());
    }
    if (!*decrypted) {
      co_return 0;
    }
    if (**decrypted > 0 || buffer.empty()) {
      co_return **decrypted;
    }
    // Straight into the session's memory.
    const auto received = co_await raw_->read_some(session_.ciphertext_room(read_size_));
    if (!received) {
      co_return std::unexpected(received.error());
    }
    if (*received == 0) {
      co_return 0;
    }
    session_.commit_ciphertext(*received);
    if (*received == read_size_) {
      read_size_ = kReadChunk;
    }
  }
}

Awaitable<Result<void>> TlsConnection::write_all(std::span<const std::uint8_t> bytes) {
  if (closed_ || writing_.exchange(true)) {
    co_return fail(ErrorKind::kClosed, errors::kClosedHere);
  }
  if (output_.capacity() > kKeptOutput) {
    output_ = {};  // a large write's buffer is not kept for the small ones that follow
  }
  Result<void> written = session_.write(bytes);
  session_.take_ciphertext(output_);
  if (written && !output_.empty()) {
    written = co_await raw_->write_all(output_);
  }
  writing_ = false;
  co_return written;
}

Awaitable<Result<void>> TlsConnection::close() {
  if (closed_.exchange(true)) {
    co_return Result<void>{};
  }
  if (!writing_.exchange(true)) {
    session_.close();
    // The alert is a courtesy: the connection closes whether or not it got out.
    (void)co_await write_output(*raw_, session_.take_ciphertext());
  }
  co_return co_await raw_->close();
}

Awaitable<Result<std::unique_ptr<TlsConnection>>> secure_with_tls(
    const TlsContext& context, std::unique_ptr<RawConnection> raw, Role role,
    std::optional<PeerId> expected_peer, std::span<const std::string> muxers) {
  auto started = TlsSession::start(context, role, std::move(expected_peer), muxers);
  if (!started) {
    (void)co_await raw->close();
    co_return std::unexpected(started.error());
  }
  TlsSession session = std::move(*started);
  std::vector<std::uint8_t> buffer(kRecordBuffer);
  while (true) {
    const auto progress = session.advance_handshake();
    // Even a failure leaves ciphertext to send: the alert that tells the peer why.
    const auto sent = co_await write_output(*raw, session.take_ciphertext());
    if (!progress || !sent) {
      (void)co_await raw->close();
      co_return std::unexpected(progress ? sent.error() : progress.error());
    }
    if (*progress) {
      co_return std::make_unique<TlsConnection>(std::move(raw), std::move(session));
    }
    const auto received = co_await raw->read_some(buffer);
    if (!received || *received == 0) {
      (void)co_await raw->close();
      co_return std::unexpected(received
                                    ? Error{ErrorKind::kClosed, std::string(errors::kPeerClosed)}
                                    : received.error());
    }
    session.put_ciphertext(std::span(buffer).first(*received));
  }
}

}  // namespace p2p::tls
