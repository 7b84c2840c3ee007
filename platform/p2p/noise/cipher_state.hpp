#pragma once
// One direction of Noise encryption: a ChaCha20-Poly1305 key (or none yet) and the 64-bit
// counter used as nonce. Without a key, "encryption" passes bytes through, as the handshake's
// first message needs. Not thread-safe; the key is wiped when the object goes away.

#include <cstdint>
#include <expected>
#include <optional>

#include "platform/p2p/noise/crypto_primitives.hpp"
#include "platform/p2p/noise/errors.hpp"

namespace p2p::noise {

class CipherState {
 public:
  // The nonce value that may never be used: the counter is exhausted once it gets here.
  static constexpr std::uint64_t kMaxNonce = UINT64_MAX;

  CipherState() = default;
  explicit CipherState(const Key& key) : key_(key) {}
  CipherState(const CipherState&) = delete;
  CipherState& operator=(const CipherState&) = delete;
  CipherState(CipherState&& other) noexcept;
  CipherState& operator=(CipherState&& other) noexcept;
  ~CipherState();

  bool has_key() const { return key_.has_value(); }
  std::uint64_t nonce() const { return nonce_; }
  void set_nonce(std::uint64_t nonce) { nonce_ = nonce; }

  // Appends the ciphertext and tag (or the plaintext, without a key) to `out` and advances the
  // nonce. Fails with kNonceExhausted when the nonce has reached kMaxNonce.
  std::expected<void, Error> encrypt_with_ad(ByteView ad, ByteView plaintext, Bytes& out);
  // Appends the plaintext to `out`. Fails with kDecryptFailed (nonce not advanced) or
  // kNonceExhausted.
  std::expected<void, Error> decrypt_with_ad(ByteView ad, ByteView ciphertext, Bytes& out);

 private:
  std::optional<Key> key_;
  std::uint64_t nonce_ = 0;
};

}  // namespace p2p::noise
