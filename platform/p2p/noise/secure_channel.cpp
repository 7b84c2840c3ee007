/*
 * Cuts plaintext into encrypted frames and turns received bytes back into plaintext. Incoming
 * bytes pass through decoder_, which keeps an incomplete frame until a later open() completes it,
 * and each direction has its own cipher, so frames must be opened in the order they were sealed.
 */
#include "platform/p2p/noise/secure_channel.hpp"

#include <algorithm>

namespace p2p::noise {

SecureChannel::SecureChannel(CipherState send, CipherState receive, RemoteIdentity remote,
                             Bytes pending_input)
    : send_(std::move(send)), receive_(std::move(receive)), remote_(std::move(remote)) {
  // Only buffered here; a bad frame among these bytes is reported by the first open().
  decoder_.feed(pending_input);
}

std::expected<void, Error> SecureChannel::seal(ByteView plaintext, Bytes& out) {
  Bytes ciphertext;
  while (!plaintext.empty()) {
    // 70000 bytes, for example, become two frames with 65519 and 4481 bytes of plaintext.
    const ByteView chunk = plaintext.first(std::min(plaintext.size(), kMaxPlaintextPerFrame));
    ciphertext.clear();
    auto sealed = send_.encrypt_with_ad({}, chunk, ciphertext);
    if (!sealed) {
      return sealed;
    }
    append_frame(ciphertext, out);
    plaintext = plaintext.subspan(chunk.size());
  }
  return {};
}

std::expected<void, Error> SecureChannel::open(ByteView wire, Bytes& plaintext) {
  decoder_.feed(wire);
  while (auto frame = decoder_.next_frame()) {
    if (frame->size() < kTagLength) {
      return fail(ErrorKind::kInvalidInput, errors::kFrameTooShort);
    }
    auto opened = receive_.decrypt_with_ad({}, *frame, plaintext);
    if (!opened) {
      return opened;
    }
  }
  return {};
}

std::expected<void, Error> SecureChannel::finish_input() const {
  if (decoder_.has_partial_frame()) {
    return fail(ErrorKind::kClosed, errors::kTruncatedFrame);
  }
  return {};
}

}  // namespace p2p::noise
