/*
 * Writes length-prefixed frames and cuts them out of a byte stream again. The decoder appends
 * input to one buffer, and next_frame only moves consumed_ past what it returns. The space is
 * reclaimed later, in feed or take_remaining.
 */
#include "platform/p2p/noise/frame_codec.hpp"

namespace p2p::noise {

void append_frame(ByteView body, Bytes& out) {
  // High byte first: a 300-byte body is preceded by 0x01 0x2C.
  out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

void FrameDecoder::feed(ByteView bytes) {
  // Drop what was already handed out once it is most of the buffer, so it does not grow.
  if (consumed_ > 0 && consumed_ * 2 >= buffer_.size()) {
    // At most as many bytes are shifted as are dropped, so copying stays proportional to the
    // input.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Bytes> FrameDecoder::next_frame() {
  const std::size_t available = buffer_.size() - consumed_;
  if (available < kFrameHeaderLength) {
    return std::nullopt;
  }
  const std::size_t length = static_cast<std::size_t>(buffer_[consumed_]) << 8 |
                             static_cast<std::size_t>(buffer_[consumed_ + 1]);
  // consumed_ has not moved, so the next call reads the same header again. A length of 0 yields an
  // empty body, which differs from std::nullopt.
  if (available < kFrameHeaderLength + length) {
    return std::nullopt;
  }
  const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_ + kFrameHeaderLength);
  Bytes body(begin, begin + static_cast<std::ptrdiff_t>(length));
  consumed_ += kFrameHeaderLength + length;
  return body;
}

Bytes FrameDecoder::take_remaining() {
  Bytes rest(buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_), buffer_.end());
  buffer_.clear();
  consumed_ = 0;
  return rest;
}

}  // namespace p2p::noise
