/*
 * Applies the AEAD to the messages of one direction, using nonce_ as the counter and raising it
 * only after a success. A failed call leaves the counter as it was, so sender and receiver stay in
 * step only if messages are opened in the order they were sealed. Moving hands over the key and
 * leaves the source without one.
 */
#include "platform/p2p/noise/cipher_state.hpp"

#include <utility>

namespace p2p::noise {

CipherState::CipherState(CipherState&& other) noexcept
    : key_(std::exchange(other.key_, std::nullopt)), nonce_(other.nonce_) {}

CipherState& CipherState::operator=(CipherState&& other) noexcept {
  // On self-assignment the wipe below would destroy the key being kept.
  if (this != &other) {
    if (key_) {
      wipe(*key_);
    }
    key_ = std::exchange(other.key_, std::nullopt);
    nonce_ = other.nonce_;
  }
  return *this;
}

CipherState::~CipherState() {
  if (key_) {
    wipe(*key_);
  }
}

std::expected<void, Error> CipherState::encrypt_with_ad(ByteView ad, ByteView plaintext,
                                                        Bytes& out) {
  if (!key_) {
    out.insert(out.end(), plaintext.begin(), plaintext.end());
    return {};
  }
  // At kMaxNonce - 1 one last message is still sealed; the increment then lands here, so counting
  // up never wraps to 0 and reuses a nonce.
  if (nonce_ == kMaxNonce) {
    return fail(ErrorKind::kRefused, errors::kNonceExhausted);
  }
  auto sealed = aead_seal(*key_, nonce_, ad, plaintext, out);
  if (!sealed) {
    return sealed;
  }
  ++nonce_;
  return {};
}

std::expected<void, Error> CipherState::decrypt_with_ad(ByteView ad, ByteView ciphertext,
                                                        Bytes& out) {
  if (!key_) {
    out.insert(out.end(), ciphertext.begin(), ciphertext.end());
    return {};
  }
  if (nonce_ == kMaxNonce) {
    return fail(ErrorKind::kRefused, errors::kNonceExhausted);
  }
  auto opened = aead_open(*key_, nonce_, ad, ciphertext, out);
  if (!opened) {
    return opened;
  }
  ++nonce_;
  return {};
}

}  // namespace p2p::noise
