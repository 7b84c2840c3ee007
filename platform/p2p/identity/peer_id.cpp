/*
 * Makes, checks and prints peer ids, which are held as raw multihash bytes. Text input is decoded
 * and passed to from_bytes, so both forms obey the same rules. An id made from a key embeds the
 * whole encoded key, which is how public_key can get it back without a lookup.
 */
#include "platform/p2p/identity/peer_id.hpp"

#include "platform/crypto/base58.hpp"
#include "platform/p2p/identity/errors.hpp"
#include "platform/p2p/identity/varint.hpp"

namespace p2p {
namespace {

constexpr std::uint64_t kIdentityCode = 0x00;
constexpr std::uint64_t kSha256Code = 0x12;
constexpr std::uint64_t kMaxDigest = 64;
constexpr std::uint64_t kMaxInlineKey = 42;
// A one-byte code, a one-byte length and the longest digest; a longer text is refused before it
// is decoded.
constexpr std::size_t kMaxTextSize = crypto::base58_max_text_size(1 + 1 + kMaxDigest);

}  // namespace

PeerId PeerId::from_public_key(const PublicKey& key) {
  const Bytes encoded = key.to_protobuf();  // 36 bytes: always inline
  std::vector<std::uint8_t> bytes;
  append_varint(bytes, kIdentityCode);
  append_varint(bytes, encoded.size());
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  return PeerId(std::move(bytes));
}

// Checks run from the outside in: two readable varints, a bounded length, an exact total size,
// then the code. Which error a doubly wrong input gets depends on this order.
Result<PeerId> PeerId::from_bytes(std::span<const std::uint8_t> multihash) {
  auto code = decode_varint(multihash);
  if (!code) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kMalformedMultihash);
  }
  auto length = decode_varint(multihash.subspan(code->length));
  if (!length) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kMalformedMultihash);
  }
  if (length->value > kMaxDigest) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kDigestTooLong);
  }
  // Both varints were read from this span, so the subtraction cannot go below zero. Equality
  // refuses missing bytes and trailing ones alike.
  if (multihash.size() - code->length - length->length != length->value) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kMalformedMultihash);
  }
  if (code->value == kIdentityCode) {
    if (length->value > kMaxInlineKey) {
      return fail(ErrorKind::kInvalidInput, identity_errors::kIdentityDigestTooLong);
    }
  } else if (code->value != kSha256Code) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kUnknownMultihashCode);
  }
  return PeerId(std::vector<std::uint8_t>(multihash.begin(), multihash.end()));
}

Result<PeerId> PeerId::from_text(std::string_view text) {
  // Bounds the decoder's work, which grows with the square of the text length.
  if (text.size() > kMaxTextSize) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kMalformedMultihash);
  }
  auto bytes = crypto::base58_decode(text);
  if (!bytes) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kNotBase58);
  }
  return from_bytes(*bytes);
}

std::string PeerId::to_text() const {
  return crypto::base58_encode(bytes_);
}

std::optional<PublicKey> PeerId::public_key() const {
  // An identity multihash here always has one-byte code and length (digest <= 42 bytes).
  if (bytes_.size() < 2 || bytes_[0] != kIdentityCode) {
    return std::nullopt;
  }
  // Skips the code and length bytes. from_bytes does not look inside an identity digest, so one
  // that holds no valid key is a legal id and yields nullopt here.
  auto key = PublicKey::from_protobuf(std::span(bytes_).subspan(2));
  if (!key) {
    return std::nullopt;
  }
  return *key;
}

}  // namespace p2p

// Hashes the same bytes that operator== compares, so equal ids hash alike. The view carries an
// explicit size, so zero bytes inside an id count too.
std::size_t std::hash<p2p::PeerId>::operator()(const p2p::PeerId& id) const noexcept {
  const auto& bytes = id.bytes();
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
