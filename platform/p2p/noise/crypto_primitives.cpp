/*
 * Turns OpenSSL calls into functions that report most failures as Error values. A key pair is
 * built by from_private, which generate feeds with a random seed, and agree combines it with a
 * remote public key. hkdf2 mixes such input into a chaining key, while aead_seal and aead_open
 * each build a new cipher context from the key and counter they are given. No state is kept
 * between calls, so choosing a fresh nonce is up to the caller.
 */
#include "platform/p2p/noise/crypto_primitives.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "platform/crypto/openssl_handles.hpp"

namespace p2p::noise {
namespace {

Error crypto_failure() {
  return Error{ErrorKind::kSecurity, std::string(errors::kCryptoFailure)};
}

// The one-shot HMAC call takes a single message, so both parts are joined first; that copy is
// wiped because it can hold key material. An empty `second` adds nothing.
Hash hmac(const Hash& key, ByteView first, ByteView second = {}) {
  Bytes message(first.begin(), first.end());
  message.insert(message.end(), second.begin(), second.end());
  Hash out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
       out.data(), &length);
  wipe(message);
  return out;
}

// Bytes 0 to 3 stay zero and the counter fills 4 to 11, lowest byte first: nonce 258 (0x0102)
// gives bytes[4] = 2 and bytes[5] = 1.
std::array<std::uint8_t, 12> nonce_bytes(std::uint64_t nonce) {
  std::array<std::uint8_t, 12> bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[4 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
  }
  return bytes;
}

// A null result means the context could not be created or set up, so callers must test it before
// use. The 12-byte IV is the cipher's default length, so no call to set it is needed.
crypto::CipherContextPtr aead_context(const Key& key, std::uint64_t nonce, bool encrypt) {
  crypto::CipherContextPtr ctx(EVP_CIPHER_CTX_new());
  const auto iv = nonce_bytes(nonce);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), iv.data(),
                                encrypt ? 1 : 0) != 1) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

void wipe(std::span<std::uint8_t> secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
}

DhKeyPair::~DhKeyPair() {
  wipe(private_);
}

std::expected<DhKeyPair, Error> DhKeyPair::generate() {
  Key seed{};
  // Any 32 random bytes work as an X25519 private key, because the curve function clamps the
  // scalar itself; no retry loop is needed.
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) {
    return std::unexpected(crypto_failure());
  }
  auto pair = from_private(seed);
  // The pair holds its own copy by now, so the seed is wiped whether or not from_private
  // succeeded.
  wipe(seed);
  return pair;
}

std::expected<DhKeyPair, Error> DhKeyPair::from_private(ByteView private_key) {
  if (private_key.size() != kDhLength) {
    return fail(ErrorKind::kInvalidInput, errors::kBadPrivateKey);
  }
  crypto::PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(),
                                                   private_key.size()));
  DhKeyPair pair;
  std::size_t length = pair.public_.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), pair.public_.data(), &length) != 1) {
    return std::unexpected(crypto_failure());
  }
  std::copy(private_key.begin(), private_key.end(), pair.private_.begin());
  return pair;
}

std::expected<Key, Error> DhKeyPair::agree(const Key& remote_public) const {
  // The OpenSSL key objects are rebuilt from raw bytes on each call, which lets the class hold
  // plain arrays and be copied by value.
  crypto::PkeyPtr local(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_.data(), private_.size()));
  crypto::PkeyPtr remote(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, remote_public.data(),
                                                     remote_public.size()));
  if (!local || !remote) {
    return std::unexpected(crypto_failure());
  }
  crypto::PkeyContextPtr ctx(EVP_PKEY_CTX_new(local.get(), nullptr));
  Key shared{};
  std::size_t length = shared.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), remote.get()) != 1) {
    return std::unexpected(crypto_failure());
  }
  // OpenSSL refuses to finish a derivation whose result is all zero (a low-order point).
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &length) != 1) {
    return fail(ErrorKind::kSecurity, errors::kWeakDhResult);
  }
  return shared;
}

// The first HMAC condenses `ikm` under `ck` into `temp`, which then keys both outputs. The second
// output covers the first one followed by 0x02, so out[0] must be computed before out[1].
std::array<Hash, 2> hkdf2(const Hash& ck, ByteView ikm) {
  Hash temp = hmac(ck, ikm);
  const std::uint8_t one = 0x01, two = 0x02;
  std::array<Hash, 2> out{};
  out[0] = hmac(temp, ByteView(&one, 1));
  out[1] = hmac(temp, out[0], ByteView(&two, 1));
  wipe(temp);
  return out;
}

std::expected<void, Error> aead_seal(const Key& key, std::uint64_t nonce, ByteView ad,
                                     ByteView plaintext, Bytes& out) {
  auto ctx = aead_context(key, nonce, true);
  const std::size_t start = out.size();
  // Room for body and tag is made up front so OpenSSL writes in place: 100 bytes of plaintext
  // after 2 existing ones give 118, with the tag at offset 102. `plaintext` must not view `out`,
  // as the resize may reallocate it.
  out.resize(start + plaintext.size() + kTagLength);
  int length = 0;
  // Associated data goes in before the plaintext, and its null output pointer marks it as
  // authenticated but not encrypted. Final writes no data for this stream cipher, so the tag can
  // take the same position.
  if (!ctx ||
      (!ad.empty() && EVP_CipherUpdate(ctx.get(), nullptr, &length, ad.data(),
                                       static_cast<int>(ad.size())) != 1) ||
      (!plaintext.empty() &&
       EVP_CipherUpdate(ctx.get(), out.data() + start, &length, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1) ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + start + plaintext.size(), &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagLength),
                          out.data() + start + plaintext.size()) != 1) {
    out.resize(start);
    return std::unexpected(crypto_failure());
  }
  return {};
}

std::expected<void, Error> aead_open(const Key& key, std::uint64_t nonce, ByteView ad,
                                     ByteView ciphertext, Bytes& out) {
  // Keeps the subtraction below from wrapping. Exactly 16 bytes is valid input: an empty plaintext
  // and its tag.
  if (ciphertext.size() < kTagLength) {
    return fail(ErrorKind::kSecurity, errors::kDecryptFailed);
  }
  const std::size_t body = ciphertext.size() - kTagLength;
  auto ctx = aead_context(key, nonce, false);
  if (!ctx) {
    return std::unexpected(crypto_failure());
  }
  const std::size_t start = out.size();
  out.resize(start + body);
  std::array<std::uint8_t, kTagLength> tag{};
  std::copy(ciphertext.begin() + static_cast<std::ptrdiff_t>(body), ciphertext.end(), tag.begin());
  int length = 0;
  // The expected tag must be set before Final, since Final is the step that compares it.
  const bool ok = (ad.empty() || EVP_CipherUpdate(ctx.get(), nullptr, &length, ad.data(),
                                                  static_cast<int>(ad.size())) == 1) &&
                  (body == 0 || EVP_CipherUpdate(ctx.get(), out.data() + start, &length,
                                                 ciphertext.data(), static_cast<int>(body)) == 1) &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG,
                                      static_cast<int>(kTagLength), tag.data()) == 1 &&
                  EVP_CipherFinal_ex(ctx.get(), out.data() + start + body, &length) == 1;
  if (!ok) {
    // Decrypted bytes are already in `out` when Final rejects the tag. Shrinking alone would leave
    // them in the vector's spare capacity, so they are wiped first.
    wipe(std::span(out).subspan(start));
    out.resize(start);
    return fail(ErrorKind::kSecurity, errors::kDecryptFailed);
  }
  return {};
}

}  // namespace p2p::noise
