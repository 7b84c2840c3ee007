#pragma once
// The Noise XX handshake (Noise_XX_25519_ChaChaPoly_SHA256) for one side:
//   -> e
//   <- e, ee, s, es
//   -> s, se
// Messages are whole (no length prefix) and carry an opaque payload each; authenticating what
// the payloads say is the caller's business. Not thread-safe. After a failed write or read the
// handshake is broken and must be dropped.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/p2p/noise/cipher_state.hpp"
#include "platform/p2p/noise/crypto_primitives.hpp"
#include "platform/p2p/noise/symmetric_state.hpp"

namespace p2p::noise {

enum class Role { kInitiator, kResponder };

// The largest Noise message, handshake or transport.
constexpr std::size_t kMaxMessageLength = 65535;

class XxHandshakeState {
 public:
  static constexpr std::string_view kProtocolName = "Noise_XX_25519_ChaChaPoly_SHA256";
  static constexpr int kMessageCount = 3;

  // `ephemeral` is normally fresh from DhKeyPair::generate(); tests pass fixed keys.
  XxHandshakeState(Role role, DhKeyPair local_static, DhKeyPair ephemeral, ByteView prologue);

  // True when the next message is ours to write.
  bool our_turn() const;
  bool finished() const { return message_index_ == kMessageCount; }

  // REQUIRES: our_turn(). Appends the message to `out`; fails with kMessageTooLong if it would
  // exceed kMaxMessageLength.
  std::expected<void, Error> write_message(ByteView payload, Bytes& out);
  // REQUIRES: !finished() && !our_turn(). Appends the payload to `payload`. Fails with
  // kMessageTooShort, kMessageTooLong, kDecryptFailed or kWeakDhResult.
  std::expected<void, Error> read_message(ByteView message, Bytes& payload);

  // The remote static key, known once its message has been read.
  const std::optional<Key>& remote_static() const { return remote_static_; }
  const Hash& handshake_hash() const { return symmetric_.handshake_hash(); }

  // REQUIRES: finished(). Returns (cipher for sending, cipher for receiving) of this side.
  std::pair<CipherState, CipherState> split() const;

 private:
  std::expected<void, Error> mix_agreement(const DhKeyPair& local, const Key& remote);

  Role role_;
  int message_index_ = 0;
  SymmetricState symmetric_;
  DhKeyPair static_;
  DhKeyPair ephemeral_;
  std::optional<Key> remote_ephemeral_;
  std::optional<Key> remote_static_;
};

}  // namespace p2p::noise
