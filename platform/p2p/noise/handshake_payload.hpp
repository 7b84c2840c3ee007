#pragma once
// The payload each side sends in the Noise handshake to bind its identity to its Noise static
// key: protobuf NoiseHandshakePayload {identity_key = 1, identity_sig = 2, extensions = 4},
// with the stream multiplexers of the extensions (field 2 of NoiseExtensions). Unknown fields
// are skipped on reading.

#include <expected>
#include <string>
#include <vector>

#include "platform/p2p/noise/crypto_primitives.hpp"
#include "platform/p2p/noise/errors.hpp"

namespace p2p::noise {

struct HandshakePayload {
  Bytes identity_key;                      // protobuf PublicKey
  Bytes identity_sig;                      // signature over kStaticKeySignaturePrefix + static key
  std::vector<std::string> stream_muxers;  // early multiplexer negotiation; empty: none offered
};

// What the identity key signs, followed by the 32-byte Noise static public key.
constexpr std::string_view kStaticKeySignaturePrefix = "noise-libp2p-static-key:";

Bytes encode_payload(const HandshakePayload& payload);
// Fails with kMalformedPayload when the bytes are not a well-formed payload message.
std::expected<HandshakePayload, Error> decode_payload(ByteView encoded);

}  // namespace p2p::noise
