/*
 * Builds, encodes and checks Ed25519 keys on top of the crypto library. Both ways of making a
 * Keypair end in adopt, which derives the public half and puts the seed and signer in one shared,
 * immutable Secret. Public keys arrive raw or in protobuf form, and the protobuf reader hands its
 * data field to from_raw for the length check.
 */
#include "platform/p2p/identity/keypair.hpp"

#include <algorithm>

#include "platform/crypto/ed25519.hpp"
#include "platform/crypto/random.hpp"
#include "platform/crypto/wipe.hpp"
#include "platform/p2p/identity/errors.hpp"
#include "platform/p2p/identity/varint.hpp"

namespace p2p {
namespace {

constexpr std::uint64_t kKeyTypeEd25519 = 1;
constexpr std::uint8_t kTagType = 0x08;  // field 1, varint
constexpr std::uint8_t kTagData = 0x12;  // field 2, length-delimited

}  // namespace

Result<PublicKey> PublicKey::from_raw(std::span<const std::uint8_t> raw) {
  if (raw.size() != kEd25519KeySize) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kBadKeyLength);
  }
  std::array<std::uint8_t, kEd25519KeySize> bytes{};
  std::copy(raw.begin(), raw.end(), bytes.begin());
  return PublicKey(bytes);
}

// Accepts the two fields in either order, but each exactly once and nothing else. A repeated or
// unknown field, or a length that runs past the input, falls into the last branch and is
// malformed.
Result<PublicKey> PublicKey::from_protobuf(std::span<const std::uint8_t> encoded) {
  std::optional<std::uint64_t> type;
  std::optional<std::span<const std::uint8_t>> data;
  std::size_t at = 0;
  while (at < encoded.size()) {
    auto tag = decode_varint(encoded.subspan(at));
    if (!tag) {
      return fail(ErrorKind::kInvalidInput, identity_errors::kMalformedKey);
    }
    at += tag->length;
    auto value = decode_varint(encoded.subspan(at));
    if (!value) {
      return fail(ErrorKind::kInvalidInput, identity_errors::kMalformedKey);
    }
    at += value->length;
    if (tag->value == kTagType && !type) {
      type = value->value;
    } else if (tag->value == kTagData && !data && value->value <= encoded.size() - at) {
      data = encoded.subspan(at, value->value);
      at += value->value;
    } else {
      return fail(ErrorKind::kInvalidInput, identity_errors::kMalformedKey);
    }
  }
  if (!type || !data) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kMalformedKey);
  }
  // Tested before the key length, so a key of another type is reported as unsupported and not as a
  // wrong size.
  if (*type != kKeyTypeEd25519) {
    return fail(ErrorKind::kUnsupported, identity_errors::kUnsupportedKeyType);
  }
  return from_raw(*data);
}

Bytes PublicKey::to_protobuf() const {
  // With the length byte appended next, the header is 08 01 12 20, and 32 key bytes bring the
  // total to 36.
  Bytes out{kTagType, static_cast<std::uint8_t>(kKeyTypeEd25519), kTagData};
  append_varint(out, raw_.size());
  out.insert(out.end(), raw_.begin(), raw_.end());
  return out;
}

bool PublicKey::verify(std::span<const std::uint8_t> message,
                       std::span<const std::uint8_t> signature) const {
  crypto::Ed25519Signature fixed{};
  // A signature of the wrong length is simply not valid, so it gives false, not an error.
  if (signature.size() != fixed.size()) {
    return false;
  }
  std::copy(signature.begin(), signature.end(), fixed.begin());
  return crypto::ed25519_verify(raw_, message, fixed);
}

Keypair Keypair::generate() {
  std::array<std::uint8_t, kEd25519KeySize> seed{};
  crypto::fill_random(seed);
  Keypair key = adopt(seed);
  // adopt has copied the seed into the Secret, so the copy on the stack can be erased.
  crypto::wipe(seed);
  return key;
}

Result<Keypair> Keypair::from_seed(std::span<const std::uint8_t> seed) {
  crypto::Ed25519Seed fixed{};
  if (seed.size() != fixed.size()) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kBadKeyLength);
  }
  std::copy(seed.begin(), seed.end(), fixed.begin());
  return adopt(fixed);
}

std::array<std::uint8_t, kEd25519SignatureSize> Keypair::sign(
    std::span<const std::uint8_t> message) const {
  return key_->signer->sign(message);
}

Keypair Keypair::adopt(const std::array<std::uint8_t, kEd25519KeySize>& seed) {
  auto signer =
      std::make_shared<const crypto::Ed25519KeyPair>(crypto::Ed25519KeyPair::from_seed(seed));
  // Must be read before the next line moves `signer` away and leaves it null.
  const PublicKey public_key(signer->public_key());
  return Keypair(std::make_shared<const Secret>(Secret{seed, std::move(signer)}), public_key);
}

// Runs once the last Keypair sharing this Secret is gone, and also for the temporary in adopt, so
// neither leaves its seed in memory.
Keypair::Secret::~Secret() {
  crypto::wipe(seed);
}

}  // namespace p2p
