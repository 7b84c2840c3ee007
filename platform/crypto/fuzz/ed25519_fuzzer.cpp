// Our Ed25519 against OpenSSL's. The input gives a seed, raw key and signature bytes, a few
// choices and a message; from them come a key, a message and a signature of one of these kinds:
//   - a valid signature by the seed's key;
//   - the raw bytes as they are;
//   - a key of small order (or a non-canonical encoding of one) with a signature OpenSSL takes
//     for it: R = [s]B, which [h](-A) leaves alone;
//   - the seed's key with a signature whose R is the neutral point: s = h·a, which OpenSSL takes
//     and libsodium refuses;
//   - the seed's key plus a point T of order 8 with R = [j]T of small order and s = h·a, which
//     leaves -[h]T: OpenSSL takes it when h = -j (mod 8), libsodium refuses it;
// then possibly one byte of key or signature changed, R or the key swapped for a small-order
// encoding, or L added to S. For each: our check must give OpenSSL's answer, libsodium alone may
// accept only what OpenSSL accepts, and signing must give OpenSSL's signature byte for byte.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/crypto/ed25519.hpp"

namespace {

using Point = std::array<std::uint8_t, 32>;
using Scalar = std::array<std::uint8_t, 32>;

// p + k (p = 2^255 - 19), little-endian, for -19 <= k <= 18.
constexpr Point prime_plus(int k) {
  Point out{};
  for (auto& byte : out) byte = 0xff;
  out[0] = static_cast<std::uint8_t>(0xed + k);
  out[31] = 0x7f;
  return out;
}

// Encodings of the points of order 1, 2 (y = p - 1), 4 and 8 (the sign bit of x is chosen
// separately), and the non-canonical encodings p and p + 1 of y = 0 and y = 1.
constexpr std::array<Point, 7> kSmallOrder = {{
    {0x01},
    prime_plus(-1),
    {0x00},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    prime_plus(0),
    prime_plus(1),
}};

// The group order L, little-endian.
constexpr Scalar kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                           0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

Point small_order(std::uint8_t choice) {
  Point point = kSmallOrder[(choice & 0x7f) % kSmallOrder.size()];
  point[31] |= choice & 0x80;
  return point;
}

// `value` mod L, for any 64 bytes.
Scalar reduce(const std::array<std::uint8_t, 64>& value) {
  Scalar out{};
  crypto_core_ed25519_scalar_reduce(out.data(), value.data());
  return out;
}

Scalar reduce(const Scalar& value) {
  std::array<std::uint8_t, 64> wide{};
  std::copy(value.begin(), value.end(), wide.begin());
  return reduce(wide);
}

// [s]B; the neutral point when s is zero (which libsodium refuses to compute).
Point base_times(const Scalar& s) {
  Point out{0x01};
  if (crypto_scalarmult_ed25519_base_noclamp(out.data(), s.data()) != 0) out = Point{0x01};
  return out;
}

// H(R || A || M) mod L, the challenge of a signature.
Scalar challenge(const Point& r, const crypto::Ed25519PublicKey& key, crypto::ByteView message) {
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, r.data(), r.size());
  crypto_hash_sha512_update(&state, key.data(), key.size());
  crypto_hash_sha512_update(&state, message.data(), message.size());
  std::array<std::uint8_t, 64> digest{};
  crypto_hash_sha512_final(&state, digest.data());
  return reduce(digest);
}

// The secret scalar a of a seed, mod L.
Scalar secret_scalar(const crypto::Ed25519Seed& seed) {
  std::array<std::uint8_t, 64> digest{};
  crypto_hash_sha512(digest.data(), seed.data(), seed.size());
  Scalar a{};
  std::copy_n(digest.begin(), a.size(), a.begin());
  a[0] &= 248;
  a[31] &= 127;
  a[31] |= 64;
  return reduce(a);
}

// S + L, when it still fits in 32 bytes: the same S to the group, but not canonical.
void add_order(std::span<std::uint8_t, 32> s) {
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    carry += unsigned{s[i]} + kOrder[i];
    s[i] = static_cast<std::uint8_t>(carry);
    carry >>= 8;
  }
}

void check(const crypto::Ed25519PublicKey& key, crypto::ByteView message,
           const crypto::Ed25519Signature& signature) {
  const bool openssl = crypto::detail::ed25519_verify_openssl(key, message, signature);
  if (crypto::ed25519_verify(key, message, signature) != openssl) std::abort();
  if (crypto::detail::ed25519_verify_sodium(key, message, signature) && !openssl) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // control (1), seed (32), raw key (32), raw signature (64), choices (4), then the message.
  constexpr std::size_t kHeader = 1 + 32 + 32 + 64 + 4;
  std::array<std::uint8_t, kHeader> header{};
  std::copy_n(data, std::min(size, kHeader), header.begin());
  const crypto::ByteView message(data + std::min(size, kHeader), size - std::min(size, kHeader));
  const std::uint8_t control = header[0];
  crypto::Ed25519Seed seed{};
  std::copy_n(header.begin() + 1, 32, seed.begin());
  crypto::Ed25519PublicKey raw_key{};
  std::copy_n(header.begin() + 33, 32, raw_key.begin());
  crypto::Ed25519Signature raw_signature{};
  std::copy_n(header.begin() + 65, 64, raw_signature.begin());
  const std::uint8_t* choice = header.data() + 129;

  const auto pair = crypto::Ed25519KeyPair::from_seed(seed);
  const crypto::Ed25519Signature signed_message = pair.sign(message);
  if (signed_message != crypto::detail::ed25519_sign_openssl(seed, message)) std::abort();

  crypto::Ed25519PublicKey key = pair.public_key();
  crypto::Ed25519Signature signature = signed_message;
  const auto r = std::span(signature).first<32>();
  const auto s = std::span(signature).last<32>();
  switch (control % 5) {
    case 0:
      break;
    case 1:
      key = raw_key;
      signature = raw_signature;
      break;
    case 2: {
      key = small_order(choice[0]);
      const Scalar random_s = reduce(raw_signature);
      std::copy(random_s.begin(), random_s.end(), s.begin());
      const Point r_point = base_times(random_s);
      std::copy(r_point.begin(), r_point.end(), r.begin());
      break;
    }
    case 3: {
      const Point neutral{0x01};
      std::copy(neutral.begin(), neutral.end(), r.begin());
      Scalar ha{};
      crypto_core_ed25519_scalar_mul(ha.data(), challenge(neutral, key, message).data(),
                                     secret_scalar(seed).data());
      std::copy(ha.begin(), ha.end(), s.begin());
      break;
    }
    case 4: {
      Point torsion = kSmallOrder[3 + (choice[0] & 1)];
      torsion[31] |= choice[0] & 0x80;
      Point mixed{};
      if (crypto_core_ed25519_add(mixed.data(), key.data(), torsion.data()) != 0) std::abort();
      std::copy(mixed.begin(), mixed.end(), key.begin());
      Point multiple{0x01};
      for (int j = 0; j < 8; ++j) {
        const Scalar h = challenge(multiple, key, message);
        if (((h[0] + j) & 7) == 0) {
          std::copy(multiple.begin(), multiple.end(), r.begin());
          Scalar ha{};
          crypto_core_ed25519_scalar_mul(ha.data(), h.data(), secret_scalar(seed).data());
          std::copy(ha.begin(), ha.end(), s.begin());
          break;
        }
        if (crypto_core_ed25519_add(multiple.data(), multiple.data(), torsion.data()) != 0) {
          std::abort();
        }
      }
      break;
    }
  }
  check(key, message, signature);

  // One change on top, also chosen by the control byte.
  switch ((control / 5) % 5) {
    case 0:
      return 0;
    case 1:
      if (choice[1] < 32) {
        key[choice[1]] ^= choice[2] | 1;
      } else {
        signature[choice[1] % 64] ^= choice[2] | 1;
      }
      break;
    case 2: {
      const Point point = small_order(choice[3]);
      std::copy(point.begin(), point.end(), r.begin());
      break;
    }
    case 3:
      key = small_order(choice[3]);
      break;
    case 4:
      add_order(s);
      break;
  }
  check(key, message, signature);
  return 0;
}
