/*
 * Converts HandshakePayload to and from protobuf bytes, with the stream muxer names nested in an
 * extensions message. Decoding visits the fields through a callback and ignores unknown numbers
 * and unexpected wire types. Absent fields simply stay empty, so a decoded payload need not
 * contain an identity; Handshake::accept_remote_payload checks for that.
 */
#include "platform/p2p/noise/handshake_payload.hpp"

#include "platform/p2p/noise/protobuf_wire.hpp"

namespace p2p::noise {
namespace {

constexpr std::uint32_t kIdentityKeyField = 1;
constexpr std::uint32_t kIdentitySigField = 2;
constexpr std::uint32_t kExtensionsField = 4;
// Numbered within the extensions message, so it does not clash with kIdentitySigField, which is
// also 2.
constexpr std::uint32_t kStreamMuxersField = 2;

// The view borrows the text, which must outlive it.
ByteView as_bytes(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool decode_extensions(ByteView encoded, HandshakePayload& payload) {
  return protobuf::for_each_field(encoded, [&](const protobuf::Field& f) {
    if (f.number == kStreamMuxersField && f.type == protobuf::WireType::kBytes) {
      payload.stream_muxers.emplace_back(f.bytes.begin(), f.bytes.end());
    }
    return true;
  });
}

}  // namespace

Bytes encode_payload(const HandshakePayload& payload) {
  Bytes out;
  protobuf::append_bytes_field(kIdentityKeyField, payload.identity_key, out);
  protobuf::append_bytes_field(kIdentitySigField, payload.identity_sig, out);
  // With no muxers the extensions field is left out altogether.
  if (!payload.stream_muxers.empty()) {
    Bytes extensions;
    for (const std::string& name : payload.stream_muxers) {
      protobuf::append_bytes_field(kStreamMuxersField, as_bytes(name), extensions);
    }
    protobuf::append_bytes_field(kExtensionsField, extensions, out);
  }
  return out;
}

std::expected<HandshakePayload, Error> decode_payload(ByteView encoded) {
  HandshakePayload payload;
  const bool parsed = protobuf::for_each_field(encoded, [&](const protobuf::Field& f) {
    if (f.type != protobuf::WireType::kBytes) {
      return true;
    }
    if (f.number == kIdentityKeyField) {
      // assign replaces earlier content, so the last of repeated identity fields wins, whereas
      // muxer names accumulate.
      payload.identity_key.assign(f.bytes.begin(), f.bytes.end());
    } else if (f.number == kIdentitySigField) {
      payload.identity_sig.assign(f.bytes.begin(), f.bytes.end());
    } else if (f.number == kExtensionsField) {
      // Passes a nested parse failure up, so malformed extensions reject the whole payload.
      return decode_extensions(f.bytes, payload);
    }
    return true;
  });
  if (!parsed) {
    return fail(ErrorKind::kInvalidInput, errors::kMalformedPayload);
  }
  return payload;
}

}  // namespace p2p::noise
