#pragma once
// Noise messages on a byte stream: each is preceded by its length as 2 big-endian bytes, so no
// message exceeds 65535 bytes. The decoder collects frames from input that arrives in pieces.

#include <cstddef>
#include <optional>

#include "platform/p2p/noise/crypto_primitives.hpp"

namespace p2p::noise {

constexpr std::size_t kFrameHeaderLength = 2;
constexpr std::size_t kMaxFrameBody = 65535;

// REQUIRES: body.size() <= kMaxFrameBody.
void append_frame(ByteView body, Bytes& out);

// Not thread-safe.
class FrameDecoder {
 public:
  void feed(ByteView bytes);
  // The body of the next whole frame, or std::nullopt until one has fully arrived.
  std::optional<Bytes> next_frame();
  // True when bytes are held that do not yet make a whole frame (the stream ended inside one
  // if no more arrive).
  bool has_partial_frame() const { return buffer_.size() > consumed_; }
  // Hands over every byte not yet returned as a frame.
  Bytes take_remaining();

 private:
  Bytes buffer_;
  std::size_t consumed_ = 0;
};

}  // namespace p2p::noise
