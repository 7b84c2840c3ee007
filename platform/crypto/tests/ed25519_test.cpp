/*
 * Exercises key derivation, signing and verification from three sides: published vectors,
 * deliberately altered inputs, and the separate OpenSSL and libsodium paths in detail. The vector
 * table holds hex text, which from_hex turns into the fixed-size arrays the verifier takes. Later
 * tests make their own pairs from a fixed seed or from generate(). The last one shares its keys
 * and signatures between threads that only read them, and gathers its verdicts after the join.
 */
#include "platform/crypto/ed25519.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/crypto/hex.hpp"

namespace crypto {
namespace {

// A wrong length is reported by EXPECT_EQ, which lets the function go on, so the copy is bounded
// by the shorter of the two sizes. Text that is too short leaves the tail of `out` zero, and text
// that is too long is cut at N.
template <std::size_t N>
std::array<std::uint8_t, N> from_hex(std::string_view text) {
  std::array<std::uint8_t, N> out{};
  Bytes bytes = hex_decode(text).value();
  EXPECT_EQ(bytes.size(), N);
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// Each field is lowercase hex, since the test compares public_key and signature directly with what
// hex_encode writes. An empty message is a valid case.
struct Rfc8032Case {
  std::string_view seed;
  std::string_view public_key;
  std::string_view message;
  std::string_view signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
constexpr Rfc8032Case kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, DerivesSignsAndVerifiesTheStandardVectors) {
  for (const Rfc8032Case& c : kRfc8032) {
    Ed25519KeyPair pair = Ed25519KeyPair::from_seed(from_hex<32>(c.seed));
    EXPECT_EQ(hex_encode(pair.public_key()), c.public_key);
    Bytes message = hex_decode(c.message).value();
    Ed25519Signature signature = pair.sign(message);
    EXPECT_EQ(hex_encode(signature), c.signature);
    // Checks the derived key and the fresh signature together, so signing and verifying must agree
    // with each other as well as with the table.
    EXPECT_TRUE(ed25519_verify(pair.public_key(), message, signature));
  }
}

TEST(Ed25519, RefusesAnyChangeToMessageSignatureOrKey) {
  // The third vector has a two-byte message, so there is a byte 0 to alter below; the first
  // vector's message is empty.
  const Rfc8032Case& c = kRfc8032[2];
  const auto key = from_hex<32>(c.public_key);
  const Bytes message = hex_decode(c.message).value();
  const auto signature = from_hex<64>(c.signature);

  Bytes other_message = message;
  other_message[0] ^= 0x01;
  EXPECT_FALSE(ed25519_verify(key, other_message, signature));
  EXPECT_FALSE(ed25519_verify(key, Bytes{}, signature));

  // A signature is R in bytes 0 to 31 and S in bytes 32 to 63, so these are the first and last
  // byte of each half. At byte 63 the flip turns 0x0a into 0x8a, which puts the little-endian S
  // above the group order.
  for (std::size_t byte : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
    // A fresh copy each time keeps the change to a single bit.
    auto other_signature = signature;
    other_signature[byte] ^= 0x80;
    EXPECT_FALSE(ed25519_verify(key, message, other_signature)) << byte;
  }

  EXPECT_FALSE(ed25519_verify(from_hex<32>(kRfc8032[0].public_key), message, signature));
  Ed25519PublicKey not_a_point{};
  // Read as a little-endian y with its sign bit on top, this is y = 2^255 - 1, above the field
  // prime 2^255 - 19.
  not_a_point.fill(0xff);
  EXPECT_FALSE(ed25519_verify(not_a_point, message, signature));
}

TEST(Ed25519, GeneratedPairsAreFreshAndWork) {
  Ed25519KeyPair first = Ed25519KeyPair::generate();
  Ed25519KeyPair second = Ed25519KeyPair::generate();
  EXPECT_NE(first.public_key(), second.public_key());
  Ed25519Signature signature = first.sign(bytes_of("marrowvale"));
  EXPECT_TRUE(ed25519_verify(first.public_key(), bytes_of("marrowvale"), signature));
  // The signature is good, as the line before shows, so only the key can be the cause of this
  // refusal.
  EXPECT_FALSE(ed25519_verify(second.public_key(), bytes_of("marrowvale"), signature));
}

// Where libsodium is stricter than OpenSSL, OpenSSL's answer stands: the neutral point as key
// and as R with S = 0 is a signature of every message to OpenSSL (and to go-libp2p, which checks
// alike), though libsodium refuses keys and R of small order; a key above the field prime is
// refused by both.
TEST(Ed25519, AnswersAsOpenSslWhereLibsodiumIsStricter) {
  const ByteView message = bytes_of("gossip");
  // The remaining bytes are zero, so the little-endian y is 1: the neutral point (0, 1).
  Ed25519PublicKey neutral{0x01};
  // R is the same encoding and S is 0. The equation S*B = R + k*A then has the neutral point on
  // both sides whatever k is, and k is the only part that depends on the message.
  Ed25519Signature neutral_signature{0x01};
  EXPECT_FALSE(detail::ed25519_verify_sodium(neutral, message, neutral_signature));
  EXPECT_TRUE(detail::ed25519_verify_openssl(neutral, message, neutral_signature));
  EXPECT_TRUE(ed25519_verify(neutral, message, neutral_signature));

  Ed25519Signature wrong = neutral_signature;
  // Byte 32 is the lowest byte of S, so S becomes 1 and the left side becomes the base point,
  // which no longer equals the right.
  wrong[32] = 1;
  EXPECT_FALSE(ed25519_verify(neutral, message, wrong));
}

// Signing gives OpenSSL's signature, for messages of every length around SHA-512's block.
TEST(Ed25519, SignsAsOpenSslDoes) {
  Ed25519Seed seed{};
  seed.fill(0x42);
  const Ed25519KeyPair pair = Ed25519KeyPair::from_seed(seed);
  Bytes message;
  // Signing hashes the message after 32 bytes and again after 64, so it fills SHA-512's first
  // 128-byte block at lengths 96 and 64, and the second at 224 and 192. The range passes all four.
  for (std::size_t length = 0; length <= 260; ++length) {
    // Ed25519 signatures are deterministic, so the two can be compared byte for byte.
    EXPECT_EQ(pair.sign(message), detail::ed25519_sign_openssl(seed, message)) << length;
    message.push_back(static_cast<std::uint8_t>(length));
  }
}

// Many signers, met again and again and mixed with each other's signatures and a key that is no
// point (which OpenSSL is asked about too), must each be told apart, on several threads at once.
TEST(Ed25519, TellsSignersApartOnEveryThread) {
  constexpr std::size_t kSigners = 40;
  std::vector<Ed25519KeyPair> pairs;
  std::vector<Ed25519Signature> signatures;
  const ByteView message = bytes_of("gossip");
  for (std::size_t i = 0; i < kSigners; ++i) {
    pairs.push_back(Ed25519KeyPair::generate());
    signatures.push_back(pairs.back().sign(message));
  }
  Ed25519PublicKey not_a_point{};
  not_a_point.fill(0xff);
  // Returns the number of wrong answers among 3 * 40 * 3 = 360 checks; each wrong bool adds one.
  const auto check_all = [&] {
    std::size_t faults = 0;
    for (std::size_t round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < kSigners; ++i) {
        faults += !ed25519_verify(pairs[i].public_key(), message, signatures[i]);
        // The next signer's signature, with the last signer taking the first one's: (39 + 1) % 40
        // = 0. This needs at least two signers.
        faults += ed25519_verify(pairs[i].public_key(), message, signatures[(i + 1) % kSigners]);
        faults += ed25519_verify(not_a_point, message, signatures[i]);
      }
    }
    return faults;
  };
  // One counter for each thread, sized before any thread starts, so the references stay valid and
  // no two threads write the same element.
  std::vector<std::size_t> faults(4);
  std::vector<std::thread> threads;
  for (auto& count : faults) {
    threads.emplace_back([&] { count = check_all(); });
  }
  // Joining comes before the counters are read, which would otherwise race with the threads.
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(faults, std::vector<std::size_t>(4, 0));
}

}  // namespace
}  // namespace crypto
