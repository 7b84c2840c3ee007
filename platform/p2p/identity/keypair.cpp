#include "platform/p2p/identity/keypair.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "platform/p2p/identity/errors.hpp"
#include "platform/p2p/identity/varint.hpp"

namespace p2p {
namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

constexpr std::uint64_t kKeyTypeEd25519 = 1;
constexpr std::uint8_t kTagType = 0x08;  // field 1, varint
constexpr std::uint8_t kTagData = 0x12;  // field 2, length-delimited

Bytes encode_key_message(std::span<const std::uint8_t> data) {
  Bytes out{kTagType, static_cast<std::uint8_t>(kKeyTypeEd25519), kTagData};
  append_varint(out, data.size());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Pkey private_key_of(const std::array<std::uint8_t, kEd25519KeySize>& seed) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

}  // namespace

Result<PublicKey> PublicKey::from_raw(std::span<const std::uint8_t> raw) {
  if (raw.size() != kEd25519KeySize) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kBadKeyLength);
  }
  std::array<std::uint8_t, kEd25519KeySize> bytes{};
  std::copy(raw.begin(), raw.end(), bytes.begin());
  return PublicKey(bytes);
}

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
  if (*type != kKeyTypeEd25519) {
    return fail(ErrorKind::kUnsupported, identity_errors::kUnsupportedKeyType);
  }
  return from_raw(*data);
}

Bytes PublicKey::to_protobuf() const {
  return encode_key_message(raw_);
}

bool PublicKey::verify(std::span<const std::uint8_t> message,
                       std::span<const std::uint8_t> signature) const {
  if (signature.size() != kEd25519SignatureSize) {
    return false;
  }
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_.data(), raw_.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

Keypair Keypair::generate() {
  std::array<std::uint8_t, kEd25519KeySize> seed{};
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) {
    throw std::runtime_error("the operating system's random source failed");
  }
  return *from_seed(seed);
}

Result<Keypair> Keypair::from_seed(std::span<const std::uint8_t> seed) {
  if (seed.size() != kEd25519KeySize) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kBadKeyLength);
  }
  std::array<std::uint8_t, kEd25519KeySize> bytes{};
  std::copy(seed.begin(), seed.end(), bytes.begin());
  Pkey key = private_key_of(bytes);
  std::array<std::uint8_t, kEd25519KeySize> raw{};
  std::size_t length = raw.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1) {
    return fail(ErrorKind::kInvalidInput, identity_errors::kBadKeyLength);
  }
  return Keypair(bytes, PublicKey(raw));
}

std::array<std::uint8_t, kEd25519SignatureSize> Keypair::sign(
    std::span<const std::uint8_t> message) const {
  std::array<std::uint8_t, kEd25519SignatureSize> signature{};
  Pkey key = private_key_of(seed_);
  MdCtx ctx(EVP_MD_CTX_new());
  std::size_t length = signature.size();
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1) {
    // Ed25519 signing with a valid key cannot fail short of memory exhaustion.
    throw std::runtime_error("Ed25519 signing failed");
  }
  return signature;
}

}  // namespace p2p
