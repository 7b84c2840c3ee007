/*
 * Secures a raw connection with Noise and presents it as a plain byte stream. secure alternates
 * between sending what the handshake has produced and feeding it what arrives; once it completes,
 * the raw connection and the channel made from the handshake move into a NoiseConnection. From
 * then on a read opens wire bytes into a plaintext buffer and hands that out piece by piece, while
 * a write seals into a buffer of its own and sends it.
 */
#include "platform/p2p/host/noise_security.hpp"

#include <array>

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/noise/handshake.hpp"
#include "platform/p2p/noise/secure_channel.hpp"

namespace p2p {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

Error security_error(const noise::Error& error) {
  return Error{ErrorKind::kSecurity, error.text};
}

class NoiseConnection final : public SecureConnection {
 public:
  NoiseConnection(std::unique_ptr<RawConnection> connection, noise::SecureChannel channel,
                  PeerId remote)
      : connection_(std::move(connection)),
        channel_(std::move(channel)),
        remote_(std::move(remote)) {
    // Whatever arrived right behind the handshake is readable at once.
    (void)channel_.open({}, plaintext_);
  }

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    // A loop, because a chunk may open to no plaintext yet, and answering 0 then would look like
    // the end of the stream. With 100 bytes opened and a 60-byte buffer, calls return 60, then 40,
    // and the next one reads the wire again.
    while (offset_ == plaintext_.size()) {
      plaintext_.clear();
      offset_ = 0;
      auto got = co_await connection_->read_some(wire_);
      if (!got) {
        co_return std::unexpected(got.error());
      }
      if (*got == 0) {
        // The channel has its say on the end of input, so an end it rejects becomes a kSecurity
        // error instead of a normal end of stream.
        if (auto finished = channel_.finish_input(); !finished) {
          co_return std::unexpected(security_error(finished.error()));
        }
        co_return std::size_t{0};
      }
      if (auto opened = channel_.open(std::span(wire_).first(*got), plaintext_); !opened) {
        co_return std::unexpected(security_error(opened.error()));
      }
    }
    const std::size_t count = std::min(buffer.size(), plaintext_.size() - offset_);
    std::copy_n(plaintext_.begin() + static_cast<std::ptrdiff_t>(offset_), count, buffer.begin());
    offset_ += count;
    co_return count;
  }

  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    // sealed_ must stay unchanged until the raw write ends; a second write begun meanwhile would
    // clear it, hence one writer at a time.
    sealed_.clear();
    if (auto sealed = channel_.seal(bytes, sealed_); !sealed) {
      co_return std::unexpected(security_error(sealed.error()));
    }
    co_return co_await connection_->write_all(sealed_);
  }

  Awaitable<Result<void>> close() override { co_return co_await connection_->close(); }

  const PeerId& remote_peer() const override { return remote_; }
  const Multiaddr& remote_address() const override { return connection_->remote_address(); }

 private:
  std::unique_ptr<RawConnection> connection_;
  noise::SecureChannel channel_;
  PeerId remote_;
  // Sized once up front, since the raw read fills an existing span.
  std::vector<std::uint8_t> wire_ = std::vector<std::uint8_t>(kReadChunk);
  std::vector<std::uint8_t> plaintext_;
  // Start of the unread part of plaintext_; equal to its size when nothing is left.
  std::size_t offset_ = 0;
  std::vector<std::uint8_t> sealed_;
};

}  // namespace

Awaitable<Result<std::unique_ptr<SecureConnection>>> NoiseSecurity::secure(
    std::unique_ptr<RawConnection> connection, const Keypair& local, Role role,
    std::optional<PeerId> expected_peer) {
  auto identity = noise::IdentityKeyPair::from_seed(local.secret_seed());
  if (!identity) {
    co_return std::unexpected(security_error(identity.error()));
  }
  noise::HandshakeOptions options;
  if (expected_peer) {
    options.expected_peer_id = expected_peer->to_text();
  }
  auto handshake = role == Role::kInitiator ? noise::Handshake::initiator(*identity, options)
                                            : noise::Handshake::responder(*identity, options);
  if (!handshake) {
    co_return std::unexpected(security_error(handshake.error()));
  }
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    // Sending comes before the completion check because the receive that completes the handshake
    // may also produce a last message, which the peer would otherwise never get.
    auto outgoing = handshake->take_outgoing();
    if (!outgoing.empty()) {
      if (auto sent = co_await connection->write_all(outgoing); !sent) {
        co_return std::unexpected(sent.error());
      }
    }
    if (handshake->complete()) {
      break;
    }
    auto got = co_await connection->read_some(buffer);
    if (!got) {
      co_return std::unexpected(got.error());
    }
    if (*got == 0) {
      co_return fail(ErrorKind::kClosed, host_errors::kHandshakeCut);
    }
    if (auto fed = handshake->receive(std::span(buffer).first(*got)); !fed) {
      co_await connection->close();
      co_return std::unexpected(security_error(fed.error()));
    }
  }
  // Consumes the handshake. The last read may have taken bytes beyond it, which the
  // NoiseConnection constructor opens.
  auto channel = std::move(*handshake).into_channel();
  if (!channel) {
    co_return std::unexpected(security_error(channel.error()));
  }
  auto remote = PeerId::from_text(channel->remote().peer_id);
  if (!remote) {
    co_return std::unexpected(remote.error());
  }
  co_return std::make_unique<NoiseConnection>(std::move(connection), std::move(*channel),
                                              std::move(*remote));
}

}  // namespace p2p
