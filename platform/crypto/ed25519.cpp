#include "platform/crypto/ed25519.hpp"

#include <openssl/err.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/crypto/openssl_failure.hpp"
#include "platform/crypto/openssl_handles.hpp"
#include "platform/crypto/random.hpp"
#include "platform/crypto/wipe.hpp"

namespace crypto {
namespace {

static_assert(crypto_sign_SEEDBYTES == sizeof(Ed25519Seed));
static_assert(crypto_sign_PUBLICKEYBYTES == sizeof(Ed25519PublicKey));
static_assert(crypto_sign_BYTES == sizeof(Ed25519Signature));

// libsodium wants sodium_init before its first use; the first caller runs it, the others wait.
void start_sodium() {
  static const bool started = sodium_init() >= 0;
  if (!started) {
    std::fputs("crypto: libsodium could not start\n", stderr);
    std::abort();
  }
}

// libsodium (1.0.18, crypto_sign_ed25519_verify_detached) refuses three things before it looks at
// the signature equation, which OpenSSL does not: R or the key encoding a point of small order,
// and a key encoding y at or above the field prime. Everything else both check alike: S < L, the
// key decoding to a curve point (the same square root test; a key that is no point is refused by
// both), and the encoding of [S]B - [h]A being R byte for byte. So only a refusal where one of
// the three applies can be a signature OpenSSL takes, and these checks see it from the bytes.

using PointBytes = std::array<std::uint8_t, 32>;

// p + k (p = 2^255 - 19) as 32 little-endian bytes, for small k.
constexpr PointBytes field_prime_plus(int k) {
  PointBytes bytes{};
  bytes.fill(0xff);
  bytes[0] = static_cast<std::uint8_t>(0xed + k);
  bytes[31] = 0x7f;
  return bytes;
}

// p - y, for 0 < y < p.
constexpr PointBytes field_prime_minus(const PointBytes& y) {
  const PointBytes prime = field_prime_plus(0);
  PointBytes out{};
  int borrow = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int difference = prime[i] - y[i] - borrow;
    borrow = difference < 0 ? 1 : 0;
    out[i] = static_cast<std::uint8_t>(difference + 256 * borrow);
  }
  return out;
}

// One y of the points of order 8; p - y is the other.
constexpr PointBytes kOrderEightY = {
    0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
    0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05};

// How libsodium recognises a point of small order: by its encoding, the sign bit of x ignored.
// The y of the points of order 4, 1, 8 and 2 (0, 1, the two of order 8, p - 1), and p and p + 1,
// the encodings above the field prime of y = 0 and y = 1.
constexpr std::array<PointBytes, 7> kSmallOrderEncodings = {{
    {0x00},
    {0x01},
    kOrderEightY,
    field_prime_minus(kOrderEightY),
    field_prime_plus(-1),
    field_prime_plus(0),
    field_prime_plus(1),
}};

bool encodes_small_order(std::span<const std::uint8_t, 32> point) {
  return std::any_of(kSmallOrderEncodings.begin(), kSmallOrderEncodings.end(),
                     [point](const PointBytes& encoding) {
                       return std::equal(point.begin(), point.end() - 1, encoding.begin()) &&
                              (point[31] & 0x7f) == encoding[31];
                     });
}

// y (the sign bit aside) at or above p: 0x7f, thirty 0xff, then at least 0xed, read from the top.
bool above_field_prime(std::span<const std::uint8_t, 32> point) {
  return (point[31] & 0x7f) == 0x7f &&
         std::all_of(point.begin() + 1, point.end() - 1,
                     [](std::uint8_t byte) { return byte == 0xff; }) &&
         point[0] >= 0xed;
}

// Whether a signature libsodium refused may still be one OpenSSL takes.
bool sodium_may_be_stricter(const Ed25519PublicKey& public_key, const Ed25519Signature& signature) {
  return encodes_small_order(std::span(signature).first<32>()) || encodes_small_order(public_key) ||
         above_field_prime(public_key);
}

// libsodium reads messages through memcpy, which wants a pointer even for no bytes.
const std::uint8_t* message_bytes(ByteView message) {
  static constexpr std::uint8_t kNone = 0;
  return message.empty() ? &kNone : message.data();
}

}  // namespace

struct Ed25519KeyPair::SecretKey {
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> bytes{};

  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey() { wipe(bytes); }
};

Ed25519KeyPair::Ed25519KeyPair(std::unique_ptr<SecretKey> secret,
                               const Ed25519PublicKey& public_key)
    : secret_(std::move(secret)), public_key_(public_key) {}

Ed25519KeyPair::Ed25519KeyPair(Ed25519KeyPair&&) noexcept = default;
Ed25519KeyPair& Ed25519KeyPair::operator=(Ed25519KeyPair&&) noexcept = default;
Ed25519KeyPair::~Ed25519KeyPair() = default;

Ed25519KeyPair Ed25519KeyPair::from_seed(const Ed25519Seed& seed) {
  start_sodium();
  auto secret = std::make_unique<SecretKey>();
  Ed25519PublicKey public_key{};
  // Always 0: any 32 bytes are a seed.
  crypto_sign_seed_keypair(public_key.data(), secret->bytes.data(), seed.data());
  return Ed25519KeyPair(std::move(secret), public_key);
}

Ed25519KeyPair Ed25519KeyPair::generate() {
  Ed25519Seed seed{};
  fill_random(seed);
  Ed25519KeyPair pair = from_seed(seed);
  wipe(seed);
  return pair;
}

Ed25519Signature Ed25519KeyPair::sign(ByteView message) const {
  Ed25519Signature signature{};
  // Always 0 for a detached signature.
  crypto_sign_detached(signature.data(), nullptr, message_bytes(message), message.size(),
                       secret_->bytes.data());
  return signature;
}

bool ed25519_verify(const Ed25519PublicKey& public_key, ByteView message,
                    const Ed25519Signature& signature) {
  if (detail::ed25519_verify_sodium(public_key, message, signature)) return true;
  return sodium_may_be_stricter(public_key, signature) &&
         detail::ed25519_verify_openssl(public_key, message, signature);
}

namespace detail {

bool ed25519_verify_sodium(const Ed25519PublicKey& public_key, ByteView message,
                           const Ed25519Signature& signature) {
  start_sodium();
  return crypto_sign_verify_detached(signature.data(), message_bytes(message), message.size(),
                                     public_key.data()) == 0;
}

Ed25519Signature ed25519_sign_openssl(const Ed25519Seed& seed, ByteView message) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  DigestContextPtr context(EVP_MD_CTX_new());
  Ed25519Signature signature{};
  std::size_t length = signature.size();
  // Ed25519 is used without a separate digest: both the digest and the properties are null.
  if (!key || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
          1 ||
      length != signature.size()) {
    abort_on_openssl_failure("ed25519_sign_openssl");
  }
  return signature;
}

bool ed25519_verify_openssl(const Ed25519PublicKey& public_key, ByteView message,
                            const Ed25519Signature& signature) {
  PkeyPtr key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  DigestContextPtr context(EVP_MD_CTX_new());
  if (!context) abort_on_openssl_failure("ed25519_verify_openssl");
  const bool valid =
      key != nullptr &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                       message.size()) == 1;
  // A refused signature leaves OpenSSL's reasons on this thread's queue; nobody reads them.
  if (!valid) ERR_clear_error();
  return valid;
}

}  // namespace detail
}  // namespace crypto
