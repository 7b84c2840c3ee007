#pragma once
// The identity of a peer: the multihash of its protobuf-encoded public key, written as base58
// text (Bitcoin alphabet). Keys whose encoding is at most 42 bytes (Ed25519: 36) are stored
// inline with the identity code 0x00; longer keys are hashed with SHA-256 (code 0x12).
//
// Accepted forms: an unsigned-varint code, an unsigned-varint digest length of at most 64 and
// exactly that many digest bytes, nothing after them; the code is 0x12 (any digest length up to
// 64) or 0x00 (a digest of at most 42 bytes).
//
// A PeerId is an immutable value, ordered and hashable by its bytes.

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/p2p/error.hpp"
#include "platform/p2p/identity/keypair.hpp"

namespace p2p {

class PeerId {
 public:
  static PeerId from_public_key(const PublicKey& key);
  // Fails with kInvalidInput (texts in identity/errors.hpp) when `multihash` is not an accepted
  // form.
  static Result<PeerId> from_bytes(std::span<const std::uint8_t> multihash);
  // Base58 text of the multihash bytes; fails like from_bytes, or on a character outside the
  // alphabet. A text over 91 characters, longer than any accepted multihash's, is refused as
  // malformed before it is decoded.
  static Result<PeerId> from_text(std::string_view text);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::string to_text() const;
  // The public key, when it is stored inline (identity multihash of an Ed25519 key).
  std::optional<PublicKey> public_key() const;

  friend bool operator==(const PeerId&, const PeerId&) = default;
  // Byte-wise, shorter first on a common prefix: the vector's own ordering, spelt out because
  // g++ 12's optimiser misreads the bound of the memcmp inside that one (-Wstringop-overread).
  friend std::strong_ordering operator<=>(const PeerId& a, const PeerId& b) {
    const std::size_t common = std::min(a.bytes_.size(), b.bytes_.size());
    if (common != 0) {
      if (const int order = std::memcmp(a.bytes_.data(), b.bytes_.data(), common); order != 0) {
        return order <=> 0;
      }
    }
    return a.bytes_.size() <=> b.bytes_.size();
  }

 private:
  explicit PeerId(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes_;
};

}  // namespace p2p

template <>
struct std::hash<p2p::PeerId> {
  std::size_t operator()(const p2p::PeerId& id) const noexcept;
};
