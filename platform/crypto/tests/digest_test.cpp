#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/blake2b.hpp"
#include "platform/crypto/digest_stream.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/crypto/sha.hpp"

namespace crypto {
namespace {

struct DigestCase {
  std::string_view text;
  std::string_view sha256;
  std::string_view sha512;
};

// FIPS 180 examples and two well-known texts.
constexpr DigestCase kCases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
     "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
     "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
    {"The quick brown fox jumps over the lazy dog",
     "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592",
     "07e547d9586f6a73f73fbac0435ed76951218fb7d0c8d788a309d785436bbb64"
     "2e93a252a954f23912547d1e8a3b5ed6e1bfd7097821233fa0538f3db854fee6"},
};

TEST(Sha, MatchesKnownDigests) {
  for (const DigestCase& c : kCases) {
    EXPECT_EQ(sha256_hex(c.text), c.sha256) << c.text;
    EXPECT_EQ(sha256_hex(bytes_of(c.text)), c.sha256) << c.text;
    EXPECT_EQ(hex_encode(sha256(c.text)), c.sha256) << c.text;
    EXPECT_EQ(hex_encode(sha512(c.text)), c.sha512) << c.text;
  }
}

TEST(Blake2b, MatchesKnownDigests) {
  EXPECT_EQ(hex_encode(blake2b_512(bytes_of(""))),
            "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
            "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce");
  EXPECT_EQ(hex_encode(blake2b_512(bytes_of("abc"))),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

using BlocksHash = void (*)(std::span<const ByteView>, std::span<Blake2b512Digest>);

// Two blocks and a byte of varied bytes, to cut inputs of every length from.
Bytes around_two_blocks() {
  Bytes data(2 * kBlake2bBlockSize + 1);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return data;
}

// `hash` against OpenSSL at every length up to the block size, side by side in lanes of mixed
// lengths, a single lane and fewer lanes than the vector holds included.
void expect_blocks_match_openssl(BlocksHash hash) {
  const Bytes data = around_two_blocks();
  for (std::size_t size = 0; size <= kBlake2bBlockSize; ++size) {
    for (std::size_t count : {std::size_t{1}, std::size_t{3}, kBlake2bLanes}) {
      std::array<ByteView, kBlake2bLanes> inputs;
      for (std::size_t lane = 0; lane < count; ++lane) {
        inputs[lane] = ByteView(data.data() + lane, (size + 17 * lane) % (kBlake2bBlockSize + 1));
      }
      std::array<Blake2b512Digest, kBlake2bLanes> digests{};
      hash(std::span(inputs).first(count), digests);
      for (std::size_t lane = 0; lane < count; ++lane) {
        EXPECT_EQ(digests[lane], detail::blake2b_512_openssl({inputs[lane]}))
            << size << " lane " << lane << " of " << count;
      }
    }
  }
}

// Our one-block compression against OpenSSL at every length around the block size, alone and
// side by side.
TEST(Blake2b, OneBlockFormsMatchOpenSsl) {
  const Bytes data = around_two_blocks();
  for (std::size_t size = 0; size <= data.size(); ++size) {
    const ByteView input(data.data(), size);
    EXPECT_EQ(blake2b_512(input), detail::blake2b_512_openssl({input})) << size;
  }
  expect_blocks_match_openssl(blake2b_512_blocks);
}

// The portable variant runs on every processor, so it is always there to fall back on.
TEST(Blake2b, VariantsEndWithThePortableOne) {
  const auto variants = detail::blake2b_512_blocks_variants();
  ASSERT_FALSE(variants.empty());
  EXPECT_EQ(variants.back().name, "portable");
}

// Every variant this processor runs gives OpenSSL's digests, each a test of its own, named after
// it, so that one can be run alone (--gtest_filter='*/portable').
class Blake2bVariant : public testing::TestWithParam<std::string_view> {};

TEST_P(Blake2bVariant, MatchesOpenSsl) {
  const auto variants = detail::blake2b_512_blocks_variants();
  const auto variant = std::ranges::find(variants, GetParam(), &detail::Blake2bBlocksVariant::name);
  // The list of tests was made on the processor that built them; another may lack the unit.
  if (variant == variants.end()) GTEST_SKIP() << GetParam() << " does not run on this processor";
  expect_blocks_match_openssl(variant->hash);
}

std::vector<std::string_view> variant_names() {
  std::vector<std::string_view> names;
  for (const detail::Blake2bBlocksVariant& variant : detail::blake2b_512_blocks_variants()) {
    names.push_back(variant.name);
  }
  return names;
}

INSTANTIATE_TEST_SUITE_P(ThisProcessor, Blake2bVariant, testing::ValuesIn(variant_names()),
                         [](const testing::TestParamInfo<std::string_view>& test) {
                           return std::string(test.param);
                         });

TEST(Sha, HashesEmbeddedZeroBytes) {
  // A text with a NUL in it must hash all its bytes, not stop at the NUL.
  constexpr std::string_view kWithNul("a\0b", 3);
  EXPECT_EQ(sha256_hex(kWithNul),
            "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

// A stream fed in pieces of every size gives the digest of the whole, and starts over after it.
TEST(DigestStream, PiecesGiveTheDigestOfTheWhole) {
  std::string whole;
  for (int i = 0; i < 1000; ++i) whole.push_back(static_cast<char>(i * 7));
  Sha256Stream sha;
  Blake2b512Stream blake;
  for (std::size_t piece : {std::size_t{1}, std::size_t{64}, std::size_t{333}}) {
    for (std::size_t at = 0; at < whole.size(); at += piece) {
      const auto part = bytes_of(std::string_view(whole).substr(at, piece));
      sha.update(part);
      blake.update(part);
    }
    EXPECT_EQ(sha.finish(), sha256(whole)) << piece;
    EXPECT_EQ(blake.finish(), blake2b_512(bytes_of(whole))) << piece;
  }
  EXPECT_EQ(hex_encode(sha.finish()), kCases[0].sha256);
}

}  // namespace
}  // namespace crypto
