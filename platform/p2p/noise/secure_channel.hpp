#pragma once
// The secured connection after a finished handshake: outgoing plaintext becomes encrypted
// frames of at most 65535 bytes (65519 bytes of plaintext each, plus the 16-byte tag), and
// incoming bytes, in pieces of any size, become plaintext. Sans-IO: the caller moves the bytes.
// Thread safety: seal() and open() touch disjoint state (one cipher each), so one thread may
// seal while another opens; two calls of the same one at once need the caller's lock. After any
// failure the channel must be dropped.

#include <string>
#include <vector>

#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "platform/p2p/noise/cipher_state.hpp"
#include "platform/p2p/noise/frame_codec.hpp"

namespace p2p::noise {

// Who is on the other end, as the handshake proved it.
struct RemoteIdentity {
  PublicKey public_key;
  PeerId peer_id;
  std::vector<std::string> stream_muxers;  // offered in the handshake; often empty
};

class SecureChannel {
 public:
  static constexpr std::size_t kMaxPlaintextPerFrame = kMaxFrameBody - kTagLength;

  // `pending_input` holds wire bytes that arrived right behind the handshake.
  SecureChannel(CipherState send, CipherState receive, RemoteIdentity remote, Bytes pending_input);

  const RemoteIdentity& remote() const { return remote_; }

  // Appends the frames for `plaintext` to `out` (nothing for empty plaintext). Fails with
  // kNonceExhausted once 2^64 - 1 frames have been sent.
  std::expected<void, Error> seal(ByteView plaintext, Bytes& out);
  // Feeds bytes read from the connection and appends the plaintext of every whole frame to
  // `plaintext`; call it once with no bytes to read what came behind the handshake. Fails with
  // kFrameTooShort, kDecryptFailed (tampered or reordered data) or kNonceExhausted.
  std::expected<void, Error> open(ByteView wire, Bytes& plaintext);
  // For the end of the connection: fails with kTruncatedFrame if a frame was cut off.
  std::expected<void, Error> finish_input() const;

 private:
  CipherState send_;
  CipherState receive_;
  RemoteIdentity remote_;
  FrameDecoder decoder_;
};

}  // namespace p2p::noise
