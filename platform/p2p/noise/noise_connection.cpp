/*
 * Carries a byte stream over a raw connection through a SecureChannel. Reads serve decrypted bytes
 * from plaintext_ and go to the raw connection only when it is used up, so what came with the
 * handshake is delivered first. Writes are sealed and sent piece by piece.
 */
#include "platform/p2p/noise/noise_connection.hpp"

#include <algorithm>

namespace p2p::noise {
namespace {

// Enough for one whole frame per read when the peer sends large ones.
constexpr std::size_t kReadChunk = kFrameHeaderLength + kMaxFrameBody;
// Plaintext sealed per write to the raw connection, so a large write needs no copy of its size.
constexpr std::size_t kSealChunk = 16 * SecureChannel::kMaxPlaintextPerFrame;

}  // namespace

NoiseConnection::NoiseConnection(std::unique_ptr<RawConnection> raw, SecureChannel channel,
                                 Bytes plaintext)
    : raw_(std::move(raw)),
      channel_(std::move(channel)),
      plaintext_(std::move(plaintext)),
      read_buffer_(kReadChunk) {}

Awaitable<Result<std::size_t>> NoiseConnection::read_some(std::span<std::uint8_t> buffer) {
  // One raw read may not complete a frame, so this loops until there is plaintext; returning 0
  // early would look like the end of the stream.
  while (plaintext_read_ == plaintext_.size()) {
    if (ended_) {
      co_return 0;
    }
    plaintext_.clear();
    plaintext_read_ = 0;
    auto got = co_await raw_->read_some(read_buffer_);
    if (!got) {
      co_return std::unexpected(got.error());
    }
    if (*got == 0) {
      // Remembered so that later calls return 0 without reading the raw connection again.
      ended_ = true;
      auto finished = channel_.finish_input();
      if (!finished) {
        co_return std::unexpected(finished.error());
      }
      co_return 0;
    }
    auto opened = channel_.open(std::span(read_buffer_).first(*got), plaintext_);
    if (!opened) {
      co_return std::unexpected(opened.error());
    }
  }
  const std::size_t count = std::min(buffer.size(), plaintext_.size() - plaintext_read_);
  std::copy_n(plaintext_.begin() + static_cast<std::ptrdiff_t>(plaintext_read_), count,
              buffer.begin());
  plaintext_read_ += count;
  co_return count;
}

Awaitable<Result<void>> NoiseConnection::write_all(std::span<const std::uint8_t> bytes) {
  Bytes wire;
  while (!bytes.empty()) {
    // At most 16 frames, or 1048304 bytes of plaintext, are sealed at a time. When a later piece
    // fails, earlier ones have already been written.
    const auto chunk = bytes.first(std::min(bytes.size(), kSealChunk));
    wire.clear();
    auto sealed = channel_.seal(chunk, wire);
    if (!sealed) {
      co_return std::unexpected(sealed.error());
    }
    auto written = co_await raw_->write_all(wire);
    if (!written) {
      co_return written;
    }
    bytes = bytes.subspan(chunk.size());
  }
  co_return Result<void>{};
}

Awaitable<Result<void>> NoiseConnection::close() {
  return raw_->close();
}

}  // namespace p2p::noise
