#pragma once
// The handshake's running transcript: chaining key, handshake hash and the cipher keyed from
// them, with the Noise operations MixKey, MixHash, EncryptAndHash, DecryptAndHash and Split.
// Not thread-safe.

#include <string_view>
#include <utility>

#include "platform/p2p/noise/cipher_state.hpp"
#include "platform/p2p/noise/crypto_primitives.hpp"

namespace p2p::noise {

class SymmetricState {
 public:
  // REQUIRES: `protocol_name` is the full Noise protocol name.
  explicit SymmetricState(std::string_view protocol_name);
  SymmetricState(const SymmetricState&) = delete;
  SymmetricState& operator=(const SymmetricState&) = delete;
  SymmetricState(SymmetricState&&) noexcept = default;
  SymmetricState& operator=(SymmetricState&&) noexcept = default;
  ~SymmetricState();

  void mix_key(ByteView input_key_material);
  void mix_hash(ByteView data);
  // Append to `out`; the failures are those of CipherState.
  std::expected<void, Error> encrypt_and_hash(ByteView plaintext, Bytes& out);
  std::expected<void, Error> decrypt_and_hash(ByteView ciphertext, Bytes& out);
  // The two transport ciphers: first for initiator to responder, second for the way back.
  std::pair<CipherState, CipherState> split() const;

  const Hash& handshake_hash() const { return hash_; }

 private:
  Hash chaining_key_{};
  Hash hash_{};
  CipherState cipher_;
};

}  // namespace p2p::noise
