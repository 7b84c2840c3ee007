/*
 * Creates Ed25519 key pairs, signs and verifies through OpenSSL, and converts public keys to and
 * from their protobuf form. A key pair holds raw bytes only: generate() draws a seed and hands it
 * to from_seed(), which derives the public half, and sign() rebuilds the OpenSSL key from the
 * seed. peer_id_text() is built on encode_public_key(), so a change to that encoding changes the
 * peer ids too.
 */
#include "platform/p2p/noise/identity_key.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/crypto/base58.hpp"
#include "platform/p2p/noise/openssl_handles.hpp"
#include "platform/p2p/noise/protobuf_wire.hpp"

namespace p2p::noise {
namespace {

constexpr std::uint64_t kEd25519KeyType = 1;
constexpr std::uint32_t kTypeField = 1;
constexpr std::uint32_t kDataField = 2;
constexpr std::uint8_t kIdentityMultihash = 0x00;

Error malformed_key() {
  return make_error(ErrorKind::kMalformed, errors::kMalformedPublicKey);
}

}  // namespace

IdentityKeyPair::~IdentityKeyPair() {
  wipe(seed_);
}

std::expected<IdentityKeyPair, Error> IdentityKeyPair::generate() {
  std::array<std::uint8_t, 32> seed{};
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) {
    return std::unexpected(make_error(ErrorKind::kCrypto, errors::kCryptoFailure));
  }
  auto pair = from_seed(seed);
  // The local seed is a second copy of the private key, so it is wiped whether or not from_seed
  // succeeded.
  wipe(seed);
  return pair;
}

std::expected<IdentityKeyPair, Error> IdentityKeyPair::from_seed(ByteView seed) {
  if (seed.size() != 32) {
    return std::unexpected(make_error(ErrorKind::kState, errors::kBadPrivateKey));
  }
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  IdentityKeyPair pair;
  std::size_t length = pair.public_.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), pair.public_.data(), &length) != 1) {
    return std::unexpected(make_error(ErrorKind::kCrypto, errors::kCryptoFailure));
  }
  std::copy(seed.begin(), seed.end(), pair.seed_.begin());
  return pair;
}

// Builds its own key and context on each call and only reads seed_, which is what lets several
// threads sign with one pair at once.
std::expected<Ed25519Signature, Error> IdentityKeyPair::sign(ByteView message) const {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  Ed25519Signature signature{};
  std::size_t length = signature.size();
  // The digest argument stays null because Ed25519 does its own hashing, and OpenSSL offers it
  // only through the one-shot EVP_DigestSign, so the whole message must be in memory.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1) {
    return std::unexpected(make_error(ErrorKind::kCrypto, errors::kCryptoFailure));
  }
  return signature;
}

bool verify_signature(const Ed25519PublicKey& key, ByteView message, ByteView signature) {
  PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // Any failure, including a failed allocation, counts as an invalid signature; the caller can't
  // tell the two apart.
  return pkey && ctx && signature.size() == 64 &&
         EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

// For a 32-byte key this gives 36 bytes: 08 01 (field 1, type 1), 12 20 (field 2, length 32), then
// the key.
Bytes encode_public_key(const Ed25519PublicKey& key) {
  Bytes out;
  protobuf::append_varint_field(kTypeField, kEd25519KeyType, out);
  protobuf::append_bytes_field(kDataField, key, out);
  return out;
}

// Accepts the fields in any order and skips unknown ones. If a field is repeated, the last one
// wins.
std::expected<Ed25519PublicKey, Error> decode_public_key(ByteView encoded) {
  std::optional<std::uint64_t> type;
  std::optional<ByteView> data;
  const bool parsed = protobuf::for_each_field(encoded, [&](const protobuf::Field& f) {
    if (f.number == kTypeField && f.type == protobuf::WireType::kVarint) {
      type = f.varint;
    } else if (f.number == kDataField && f.type == protobuf::WireType::kBytes) {
      data = f.bytes;
    }
    return true;
  });
  if (!parsed) {
    return std::unexpected(malformed_key());
  }
  if (!type || !data) {
    return std::unexpected(malformed_key());
  }
  // Tested before the length, so a key of another type is reported as unsupported even though its
  // size differs.
  if (*type != kEd25519KeyType) {
    return std::unexpected(make_error(ErrorKind::kAuthentication, errors::kUnsupportedKeyType));
  }
  if (data->size() != 32) {
    return std::unexpected(malformed_key());
  }
  Ed25519PublicKey key{};
  std::copy(data->begin(), data->end(), key.begin());
  return key;
}

std::string peer_id_text(const Ed25519PublicKey& key) {
  const Bytes encoded = encode_public_key(key);
  Bytes multihash{kIdentityMultihash};
  // The encoding is 36 bytes long, so the length is the single byte 24 hex and the multihash has
  // 38 bytes.
  protobuf::append_varint(encoded.size(), multihash);
  multihash.insert(multihash.end(), encoded.begin(), encoded.end());
  return crypto::base58_encode(multihash);
}

}  // namespace p2p::noise
