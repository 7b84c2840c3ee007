/*
 * Takes one side through the handshake, with message_index_ choosing which keys a write or read
 * handles and advancing only on success. Writer and reader must apply the same hash, key and
 * cipher steps to symmetric_ in the same order, because a difference makes a later tag check fail.
 * Once all messages are through, split turns the shared state into the two transport ciphers.
 */
#include "platform/p2p/noise/xx_handshake_state.hpp"

#include <algorithm>

namespace p2p::noise {
namespace {

// Smallest message at each step: keys in the clear or encrypted with a tag, plus the tag of
// the payload once a key is mixed in.
constexpr std::size_t kMinMessageLength[] = {kDhLength, kDhLength + kDhLength + 2 * kTagLength,
                                             kDhLength + 2 * kTagLength};

// Needs at least kDhLength bytes and ignores the rest, so read_message can pass the whole
// remaining message.
Key key_from(ByteView bytes) {
  Key key{};
  std::copy(bytes.begin(), bytes.begin() + kDhLength, key.begin());
  return key;
}

}  // namespace

XxHandshakeState::XxHandshakeState(Role role, DhKeyPair local_static, DhKeyPair ephemeral,
                                   ByteView prologue)
    : role_(role),
      symmetric_(kProtocolName),
      static_(std::move(local_static)),
      ephemeral_(std::move(ephemeral)) {
  symmetric_.mix_hash(prologue);
}

bool XxHandshakeState::our_turn() const {
  // At index 1 the parity test is false, which equals the role test for the responder, so it is
  // the responder's turn.
  return !finished() && ((message_index_ % 2 == 0) == (role_ == Role::kInitiator));
}

std::expected<void, Error> XxHandshakeState::mix_agreement(const DhKeyPair& local,
                                                           const Key& remote) {
  auto shared = local.agree(remote);
  if (!shared) {
    return std::unexpected(shared.error());
  }
  symmetric_.mix_key(*shared);
  // Only the keys derived from the secret are needed from here on.
  wipe(*shared);
  return {};
}

std::expected<void, Error> XxHandshakeState::write_message(ByteView payload, Bytes& out) {
  // Built apart from `out`, so a failed step appends nothing there, though symmetric_ may already
  // have changed.
  Bytes message;
  std::expected<void, Error> step;
  if (message_index_ == 0 || message_index_ == 1) {
    const Key& e = ephemeral_.public_key();
    message.insert(message.end(), e.begin(), e.end());
    // The ephemeral key travels in the clear; hashing it ties it to the tags that follow.
    symmetric_.mix_hash(e);
  }
  if (message_index_ == 1) {
    step = mix_agreement(ephemeral_, *remote_ephemeral_);                         // ee
    // Must follow ee, which supplies the first key; before it the static key would go out
    // unencrypted.
    if (step) step = symmetric_.encrypt_and_hash(static_.public_key(), message);  // s
    if (step) step = mix_agreement(static_, *remote_ephemeral_);                  // es
  } else if (message_index_ == 2) {
    step = symmetric_.encrypt_and_hash(static_.public_key(), message);  // s
    if (step) step = mix_agreement(static_, *remote_ephemeral_);        // se
  }
  // In message 0 there is no key yet, so the payload is hashed but sent in the clear.
  if (step) step = symmetric_.encrypt_and_hash(payload, message);
  if (!step) {
    return step;
  }
  // The keys and tags count too: message 1 has room for 65535 - 96 = 65439 payload bytes.
  if (message.size() > kMaxMessageLength) {
    return fail(ErrorKind::kInvalidInput, errors::kMessageTooLong);
  }
  out.insert(out.end(), message.begin(), message.end());
  ++message_index_;
  return {};
}

std::expected<void, Error> XxHandshakeState::read_message(ByteView message, Bytes& payload) {
  if (message.size() > kMaxMessageLength) {
    return fail(ErrorKind::kInvalidInput, errors::kMessageTooLong);
  }
  // The minimums are 32, 96 and 64 bytes. They keep the slicing below in range: message 1 needs 32
  // + 48 for the keys and 16 for the payload's tag.
  if (message.size() < kMinMessageLength[message_index_]) {
    return fail(ErrorKind::kInvalidInput, errors::kMessageTooShort);
  }
  std::expected<void, Error> step;
  ByteView rest = message;
  if (message_index_ == 0 || message_index_ == 1) {
    remote_ephemeral_ = key_from(rest);
    symmetric_.mix_hash(rest.first(kDhLength));
    rest = rest.subspan(kDhLength);
  }
  if (message_index_ == 1 || message_index_ == 2) {
    if (message_index_ == 1) {
      step = mix_agreement(ephemeral_, *remote_ephemeral_);  // ee
    }
    Bytes remote_static;
    if (step) step = symmetric_.decrypt_and_hash(rest.first(kDhLength + kTagLength), remote_static);
    if (step) {
      // Stored only after its tag has been verified.
      remote_static_ = key_from(remote_static);
      rest = rest.subspan(kDhLength + kTagLength);
      // es for the initiator, se for the responder: both pair our ephemeral with their static.
      step = mix_agreement(ephemeral_, *remote_static_);
    }
  }
  if (step) step = symmetric_.decrypt_and_hash(rest, payload);
  if (!step) {
    return step;
  }
  ++message_index_;
  return {};
}

std::pair<CipherState, CipherState> XxHandshakeState::split() const {
  auto [initiator_to_responder, responder_to_initiator] = symmetric_.split();
  if (role_ == Role::kInitiator) {
    return {std::move(initiator_to_responder), std::move(responder_to_initiator)};
  }
  // Swapped for the responder, so that its receiving cipher is the one the initiator sends with.
  return {std::move(responder_to_initiator), std::move(initiator_to_responder)};
}

}  // namespace p2p::noise
