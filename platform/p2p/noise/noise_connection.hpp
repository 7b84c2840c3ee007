#pragma once
// A raw connection secured by a finished Noise handshake: what is written goes out as Noise
// transport frames, what is read is the plaintext of the frames that came in. Made by
// NoiseUpgrade; see noise_upgrade.hpp.
//
// Concurrency: as ByteStream says, one read_some and one write_all at a time; the two may run at
// once (they use separate ciphers and buffers).

#include <memory>

#include "platform/p2p/core/security.hpp"
#include "platform/p2p/noise/secure_channel.hpp"

namespace p2p::noise {

class NoiseConnection final : public SecureConnection {
 public:
  // `plaintext` is what already arrived with the handshake's last message.
  NoiseConnection(std::unique_ptr<RawConnection> raw, SecureChannel channel, Bytes plaintext);

  const PeerId& remote_peer() const override { return channel_.remote().peer_id; }
  const Multiaddr& remote_address() const override { return raw_->remote_address(); }
  // Fails with the raw connection's errors, or with those of SecureChannel::open (kSecurity
  // for tampered data, kClosed when the connection ended inside a frame).
  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override;
  // Fails with the raw connection's errors, or kRefused once the nonces are used up.
  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override;
  Awaitable<Result<void>> close() override;

 private:
  std::unique_ptr<RawConnection> raw_;
  SecureChannel channel_;
  Bytes plaintext_;  // decrypted, not yet read
  std::size_t plaintext_read_ = 0;
  Bytes read_buffer_;
  bool ended_ = false;
};

}  // namespace p2p::noise
