/*
 * Verifies a remote peer's identity signature and turns the key that made it into a peer id. The
 * encoded key must first match the one accepted byte layout; its raw 32 bytes then go to OpenSSL,
 * which checks the signature over the message. Only when that succeeds is the peer id computed,
 * from the encoded key as received rather than from the raw bytes.
 */
#include "platform/p2p/tls/identity_binding.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>

namespace p2p::tls {
namespace {

constexpr std::uint8_t kTypeField = 0x08;  // field 1, varint
constexpr std::uint8_t kDataField = 0x12;  // field 2, length-delimited
constexpr std::uint8_t kEd25519Type = 1;
constexpr std::size_t kEd25519KeySize = 32;
constexpr std::size_t kLongestInlinedKey = 42;
constexpr std::uint8_t kIdentityMultihash = 0x00;
constexpr std::uint8_t kSha256Multihash = 0x12;

Error certificate_error(std::string_view text) {
  return Error{ErrorKind::kCertificate, std::string(text)};
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::vector<std::uint8_t> peer_id_of(std::span<const std::uint8_t> public_key) {
  // A 36-byte encoded Ed25519 key is inlined, giving the 38-byte id 00 24 followed by the key. A
  // 43-byte key would be hashed instead, into 34 bytes.
  if (public_key.size() <= kLongestInlinedKey) {
    std::vector<std::uint8_t> id(2 + public_key.size());
    id[0] = kIdentityMultihash;
    id[1] = static_cast<std::uint8_t>(public_key.size());
    std::copy(public_key.begin(), public_key.end(), id.begin() + 2);
    return id;
  }
  std::vector<std::uint8_t> id(2 + SHA256_DIGEST_LENGTH);
  id[0] = kSha256Multihash;
  id[1] = SHA256_DIGEST_LENGTH;
  SHA256(public_key.data(), public_key.size(), id.data() + 2);
  return id;
}

std::expected<RemotePeer, Error> verify_identity_signature(
    std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
    std::span<const std::uint8_t> signature) {
  // Peer ids are derived from these exact bytes, so only the canonical field order is accepted.
  if (public_key.size() < 4 || public_key[0] != kTypeField || public_key[2] != kDataField) {
    return std::unexpected(certificate_error(errors::kMalformedPublicKey));
  }
  if (public_key[1] != kEd25519Type) {
    return std::unexpected(certificate_error(errors::kUnsupportedKeyType));
  }
  // Both the declared length and the total size must fit, so bytes after the key are refused; they
  // would otherwise give the same key a second peer id.
  if (public_key[3] != kEd25519KeySize || public_key.size() != 4 + kEd25519KeySize) {
    return std::unexpected(certificate_error(errors::kMalformedPublicKey));
  }
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, public_key.data() + 4, kEd25519KeySize));
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
  if (!key || !context) {
    return std::unexpected(certificate_error(errors::kMalformedPublicKey));
  }
  // Ed25519 does its own hashing, so no digest is named and the whole message goes in through the
  // one-shot call.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                       message.size()) != 1) {
    return std::unexpected(certificate_error(errors::kBadIdentitySignature));
  }
  return RemotePeer{{public_key.begin(), public_key.end()}, peer_id_of(public_key)};
}

}  // namespace p2p::tls
