#pragma once
// The libp2p Noise handshake for one connection, sans-IO: the caller moves bytes between this
// object and the socket. Each side sends its identity key and a signature of its Noise static
// key inside the encrypted handshake payload; the remote's signature is verified, its peer id
// derived and, when the caller names one, compared with the expected peer id.
//
// Use: after starting, send take_outgoing(); feed everything read to receive() and send
// take_outgoing() after each call, until complete(); then into_channel(). Not thread-safe.
// After a failure the handshake must be dropped (and the connection closed).

#include <optional>
#include <string>
#include <vector>

#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "platform/p2p/noise/frame_codec.hpp"
#include "platform/p2p/noise/secure_channel.hpp"
#include "platform/p2p/noise/xx_handshake_state.hpp"

namespace p2p::noise {

struct HandshakeOptions {
  // The peer the remote must prove to be; usually set when dialling.
  std::optional<PeerId> expected_peer;
  // Stream multiplexers offered in the payload's extensions; empty offers none.
  std::vector<std::string> stream_muxers;
};

class Handshake {
 public:
  // Both fail only when the crypto library does; the Noise static key is fresh each time.
  // `identity` is only used during the call.
  static std::expected<Handshake, Error> initiator(const Keypair& identity,
                                                   HandshakeOptions options = {});
  static std::expected<Handshake, Error> responder(const Keypair& identity,
                                                   HandshakeOptions options = {});
  // As above with given Noise keys, for tests that need a known transcript.
  static std::expected<Handshake, Error> with_keys(Role role, const Keypair& identity,
                                                   HandshakeOptions options, DhKeyPair noise_static,
                                                   DhKeyPair ephemeral);

  // The framed handshake messages due to be sent; empty when none is due.
  Bytes take_outgoing();
  // Feeds bytes read from the connection; bytes past the last handshake message are kept for
  // the channel. Fails with the errors of XxHandshakeState::read_message, and with
  // kMalformedPayload, kMissingIdentity, the failures of PublicKey::from_protobuf (kUnsupported
  // for a key that is not Ed25519), kBadSignature or kPeerIdMismatch when the remote's identity
  // does not hold.
  std::expected<void, Error> receive(ByteView bytes);
  bool complete() const { return state_.finished(); }
  // REQUIRES: complete(). Fails with kHandshakeIncomplete otherwise.
  std::expected<SecureChannel, Error> into_channel() &&;

 private:
  Handshake(Role role, HandshakeOptions options, Bytes own_payload, XxHandshakeState state);
  static std::expected<Handshake, Error> with_fresh_keys(Role role, const Keypair& identity,
                                                         HandshakeOptions options);
  std::expected<void, Error> write_next();
  std::expected<void, Error> accept_remote_payload(ByteView payload);

  Role role_;
  HandshakeOptions options_;
  Bytes own_payload_;
  XxHandshakeState state_;
  FrameDecoder decoder_;
  Bytes outgoing_;
  std::optional<RemoteIdentity> remote_;
};

}  // namespace p2p::noise
