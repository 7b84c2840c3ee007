/*
 * Keeps the hash and keys that both handshake sides must evolve in step. Each operation feeds its
 * result into the next, so one skipped or reordered call makes later decryption fail.
 */
#include "platform/p2p/noise/symmetric_state.hpp"

#include <algorithm>

#include "platform/crypto/sha.hpp"

namespace p2p::noise {
SymmetricState::SymmetricState(std::string_view protocol_name) {
  // hash_ starts as zeros, so a name shorter than the hash is padded with zeros, as Noise
  // requires.
  if (protocol_name.size() <= kHashLength) {
    std::copy(protocol_name.begin(), protocol_name.end(), hash_.begin());
  } else {
    hash_ = crypto::sha256(protocol_name);
  }
  chaining_key_ = hash_;
}

SymmetricState::~SymmetricState() {
  wipe(chaining_key_);
}

void SymmetricState::mix_key(ByteView input_key_material) {
  auto [chaining_key, key] = hkdf2(chaining_key_, input_key_material);
  chaining_key_ = chaining_key;
  cipher_ = CipherState(key);
  wipe(chaining_key);
  wipe(key);
}

void SymmetricState::mix_hash(ByteView data) {
  Bytes input(hash_.begin(), hash_.end());
  input.insert(input.end(), data.begin(), data.end());
  hash_ = crypto::sha256(input);
}

std::expected<void, Error> SymmetricState::encrypt_and_hash(ByteView plaintext, Bytes& out) {
  // `out` may already hold earlier parts of the message; only the bytes added by this call go into
  // the hash.
  const std::size_t start = out.size();
  auto sealed = cipher_.encrypt_with_ad(hash_, plaintext, out);
  if (!sealed) {
    return sealed;
  }
  mix_hash(ByteView(out).subspan(start));
  return {};
}

std::expected<void, Error> SymmetricState::decrypt_and_hash(ByteView ciphertext, Bytes& out) {
  auto opened = cipher_.decrypt_with_ad(hash_, ciphertext, out);
  if (!opened) {
    return opened;
  }
  // Hashed after decryption, because the sender used the hash from before this ciphertext as
  // associated data.
  mix_hash(ciphertext);
  return {};
}

std::pair<CipherState, CipherState> SymmetricState::split() const {
  auto [first, second] = hkdf2(chaining_key_, {});
  std::pair<CipherState, CipherState> ciphers{CipherState(first), CipherState(second)};
  wipe(first);
  wipe(second);
  return ciphers;
}

}  // namespace p2p::noise
