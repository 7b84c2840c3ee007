/*
 * Runs the handshake around XxHandshakeState, which tracks whose turn it is. Construction signs
 * the Noise static key and encodes the payload, and an initiator queues its first message at once.
 * After that receive does the work: it takes frames from decoder_, reads them, checks the remote's
 * identity and queues the reply in outgoing_. remote_ is filled only when each identity check has
 * passed, and into_channel needs both it and a finished state.
 */
#include "platform/p2p/noise/handshake.hpp"

#include "platform/p2p/noise/handshake_payload.hpp"

namespace p2p::noise {
namespace {

// Signing our own key and verifying the remote's both build their input here, so the prefix and
// layout cannot drift apart between the two.
Bytes signed_message(const Key& noise_static) {
  Bytes message(kStaticKeySignaturePrefix.begin(), kStaticKeySignaturePrefix.end());
  message.insert(message.end(), noise_static.begin(), noise_static.end());
  return message;
}

}  // namespace

Handshake::Handshake(Role role, HandshakeOptions options, Bytes own_payload, XxHandshakeState state)
    : role_(role),
      options_(std::move(options)),
      own_payload_(std::move(own_payload)),
      state_(std::move(state)) {}

std::expected<Handshake, Error> Handshake::initiator(const Keypair& identity,
                                                     HandshakeOptions options) {
  return with_fresh_keys(Role::kInitiator, identity, std::move(options));
}

std::expected<Handshake, Error> Handshake::responder(const Keypair& identity,
                                                     HandshakeOptions options) {
  return with_fresh_keys(Role::kResponder, identity, std::move(options));
}

std::expected<Handshake, Error> Handshake::with_fresh_keys(Role role, const Keypair& identity,
                                                           HandshakeOptions options) {
  auto noise_static = DhKeyPair::generate();
  auto ephemeral = DhKeyPair::generate();
  if (!noise_static || !ephemeral) {
    return fail(ErrorKind::kSecurity, errors::kCryptoFailure);
  }
  // The pairs are copied into the call; each copy, like these locals, wipes its private half when
  // destroyed.
  return with_keys(role, identity, std::move(options), *noise_static, *ephemeral);
}

std::expected<Handshake, Error> Handshake::with_keys(Role role, const Keypair& identity,
                                                     HandshakeOptions options,
                                                     DhKeyPair noise_static, DhKeyPair ephemeral) {
  // Has to come before noise_static is moved into the handshake state below. In the same way, the
  // payload copies stream_muxers before options is moved.
  const auto signature = identity.sign(signed_message(noise_static.public_key()));
  HandshakePayload payload{identity.public_key().to_protobuf(),
                           Bytes(signature.begin(), signature.end()), options.stream_muxers};
  Handshake handshake(role, std::move(options), encode_payload(payload),
                      XxHandshakeState(role, std::move(noise_static), std::move(ephemeral), {}));
  // A responder has nothing to send until it has read message 1.
  if (role == Role::kInitiator) {
    auto first = handshake.write_next();
    if (!first) {
      return std::unexpected(first.error());
    }
  }
  return handshake;
}

Bytes Handshake::take_outgoing() {
  // Leaves outgoing_ empty, so no frame is handed out twice.
  return std::exchange(outgoing_, Bytes{});
}

std::expected<void, Error> Handshake::write_next() {
  // The initiator's first message travels before any key exists, so it carries no identity;
  // every later message does.
  const bool carries_identity = role_ == Role::kResponder || state_.remote_static().has_value();
  Bytes message;
  auto written =
      state_.write_message(carries_identity ? ByteView(own_payload_) : ByteView{}, message);
  if (!written) {
    return written;
  }
  // Framed only after the write succeeded, so a failure adds nothing to outgoing_.
  append_frame(message, outgoing_);
  return {};
}

// Requires state_.remote_static() to hold a key, which receive checks before calling. remote_ is
// assigned last, so a failure at any step leaves it unset.
std::expected<void, Error> Handshake::accept_remote_payload(ByteView payload) {
  auto decoded = decode_payload(payload);
  if (!decoded) {
    return std::unexpected(decoded.error());
  }
  // A missing field and an empty one look alike after decoding, and both are refused here.
  if (decoded->identity_key.empty() || decoded->identity_sig.empty()) {
    return fail(ErrorKind::kSecurity, errors::kMissingIdentity);
  }
  auto key = PublicKey::from_protobuf(decoded->identity_key);
  if (!key) {
    return std::unexpected(key.error());
  }
  // Ties the identity key to this handshake: a signature made over a different Noise static key
  // does not verify.
  if (!key->verify(signed_message(*state_.remote_static()), decoded->identity_sig)) {
    return fail(ErrorKind::kSecurity, errors::kBadSignature);
  }
  RemoteIdentity remote{*key, PeerId::from_public_key(*key), std::move(decoded->stream_muxers)};
  // Without an expected peer, any identity whose signature verifies is accepted.
  if (options_.expected_peer && *options_.expected_peer != remote.peer_id) {
    return fail(ErrorKind::kSecurity, errors::kPeerIdMismatch);
  }
  remote_ = std::move(remote);
  return {};
}

std::expected<void, Error> Handshake::receive(ByteView bytes) {
  decoder_.feed(bytes);
  // One call may handle several messages if their bytes arrive together. The loop ends as soon as
  // the state is finished, so later bytes stay undecoded in decoder_.
  while (!state_.finished() && !state_.our_turn()) {
    auto frame = decoder_.next_frame();
    if (!frame) {
      // A partial frame is not an error; its bytes wait in decoder_ for the next call.
      return {};
    }
    Bytes payload;
    auto read = state_.read_message(*frame, payload);
    if (!read) {
      return read;
    }
    // The remote's identity rides with its static key: message 2 from the responder, message
    // 3 from the initiator. The first message's payload is empty and carries nothing.
    if (state_.remote_static()) {
      // Runs before the reply is written, so an initiator sends its own identity in message 3 only
      // after the responder's has been accepted.
      auto accepted = accept_remote_payload(payload);
      if (!accepted) {
        return accepted;
      }
    }
    if (state_.our_turn()) {
      auto written = write_next();
      if (!written) {
        return written;
      }
    }
  }
  return {};
}

// Callable only on an rvalue, because it moves the remote identity and the buffered bytes out of
// the handshake.
std::expected<SecureChannel, Error> Handshake::into_channel() && {
  if (!state_.finished() || !remote_) {
    return fail(ErrorKind::kInvalidInput, errors::kHandshakeIncomplete);
  }
  auto [send, receive] = state_.split();
  // Bytes that came in behind the last handshake message belong to the channel's first frames and
  // would be lost if not passed on.
  return SecureChannel(std::move(send), std::move(receive), std::move(*remote_),
                       decoder_.take_remaining());
}

}  // namespace p2p::noise
