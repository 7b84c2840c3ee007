/*
 * Checks SS58 addresses through two interfaces. The single-address forms are held to fixed texts,
 * both for encoding and for the error each malformed address gives. The batch forms are then held
 * to the single ones: ss58_texts writes many addresses at once, ss58_decode_unchecked reads one
 * without judging its checksum or version, and ss58_check_all settles those for the whole batch.
 * Code that uses the unchecked form must therefore call the check before relying on a key.
 */
#include "platform/crypto/ss58.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/crypto/hex.hpp"

namespace crypto {
namespace {

// REQUIRES: hex decodes to at least key.size() bytes, since the copy reads that many without
// looking at the length.
Ss58Key key_of(std::string_view hex) {
  Ss58Key key{};
  Bytes bytes = hex_decode(hex).value();
  std::copy_n(bytes.begin(), key.size(), key.begin());
  return key;
}

const Ss58Key kKey = key_of("d43593c715fdd31c61141abd04a99fd6822c8558854ccde39a5684e7a56da27d");

TEST(Ss58, WritesAndReadsOneAndTwoBytePrefixes) {
  struct Case {
    Ss58Key key;
    std::uint16_t version;
    std::string_view address;
  };
  const Ss58Key zeros{};
  Ss58Key ones{};
  ones.fill(0xff);
  // Versions up to 63 take a one-byte prefix and those from 64 take two, so the cases fall on both
  // sides of that change.
  for (const Case& c : {
           Case{kKey, 42, "5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY"},
           Case{zeros, 42, "5C4hrfjw9DjXZTzV3MwzrrAr9P1MJhSrvWGWqi1eSuyUpnhM"},
           Case{ones, 42, "5HrN7fHLXWcFiXPwwtq2EkSGns9eMt5P7SpeTPewumZy6ftb"},
           Case{kKey, 0, "15oF4uVJwmo4TdGW7VfQxNLavjCXviqxT9S1MgbjMNHr6Sp5"},
           Case{kKey, 2, "HNZata7iMYWmk5RvZRTiAsSDhV8366zq2YGb3tLH5Upf74F"},
           Case{kKey, 64, "cEaNSpz4PxFcZ7nT1VEKrKewH67rfx6MfcM6yKojyyPz7qaqp"},
           Case{kKey, 1284, "VdvKmYJfD4VXA9fzz1SbmCo2eYHSzUFbaDCZSuaNKJAe8YNg6"},
           Case{kKey, 14697, "gr5wupneKLGRBrA3hkcrXgbwXp1F26SV7L4LymGxCKs9QMXn1"},
       }) {
    EXPECT_EQ(ss58_encode(c.key, c.version), c.address) << c.version;
    auto decoded = ss58_decode(c.address);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(decoded) << c.address << ": " << decoded.error().text;
    EXPECT_EQ(*decoded, c.key) << c.address;
  }
  // Leaving the version out must mean the wallet version.
  EXPECT_EQ(ss58_encode(kKey), ss58_encode(kKey, kWalletAddressVersion));
}

TEST(Ss58, RefusesEachFaultWithItsOwnText) {
  struct Case {
    std::string_view address;
    std::string_view error;
  };
  // Longer than any address: refused before decoding, which costs time quadratic in the length.
  const std::string huge(1 << 20, 'z');
  // Two cases are kKey's version 42 address with its last character changed. '0' is outside the
  // Base58 alphabet and fails at once; 'Z' is inside it, so that address gets as far as the
  // checksum.
  for (const Case& c : {
           Case{"5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQ0", errors::kSs58NotBase58},
           Case{" 5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY", errors::kSs58NotBase58},
           Case{"DrZg9tnv91k6T93t3eGTHiNyeqWAxBSabYLp7AvGcpQG7iU3", errors::kSs58BadPrefixByte},
           Case{"", errors::kSs58BadLength},
           Case{"yA3vprfzKUKan9P1eXE6iMGCMSMDZEnAtb6wEjTEf86ZXt", errors::kSs58BadLength},
           Case{"Ks1TRTfTB2v19pD9G5yJ7QCuf8PT8EDE6ZPrHGo9DGneUGEXH", errors::kSs58BadLength},
           // A two-byte prefix followed by only 34 bytes.
           Case{"94n1kGoZh3mCxKdca63KATcadYe4KPDbYPkWaN3pPmrrcL4p", errors::kSs58BadLength},
           // 51 characters, one over the longest address; its bytes would start with 208.
           Case{"7zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", errors::kSs58BadLength},
           Case{huge, errors::kSs58BadLength},
           Case{"5g1axYPrdA2VeKsqmz8WKpa8f3n4T9ou8Qv3f8BaeheH3ApS", errors::kSs58ReservedVersion},
           Case{"5moFDXwG1SuDoPHJgX1XhiqZJXvMWLSRKMUBGopt7ZEmKmWa", errors::kSs58ReservedVersion},
           Case{"5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQZ", errors::kSs58BadChecksum},
           Case{"6yFAKSS6cwPwg68sYuZpEY2f4MdtAXzfae7kf1YVfpNchR5R", errors::kSs58UnlistedVersion},
           Case{"yNa8JpqfFB3q8A29rCwSgxvdU94ufJw2yKKxDgznS5m1PoFvn", errors::kSs58UnlistedVersion},
       }) {
    auto decoded = ss58_decode(c.address);
    // Cut to 60 characters so that a failure on `huge` does not print a megabyte.
    ASSERT_FALSE(decoded) << c.address.substr(0, 60);
    EXPECT_EQ(decoded.error(), invalid_input(c.error)) << c.address.substr(0, 60);
  }
}

// The batch forms give what the one-address forms give, and a batch's refusal is that of its
// first failing address, across more addresses than one side-by-side group holds.
TEST(Ss58, BatchFormsAgreeWithSingleOnes) {
  std::vector<Ss58Key> keys(19);
  // The largest fill is 18 * 13 = 234, which fits in a byte, so the 19 keys all differ and a
  // swapped result would show.
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i].fill(static_cast<std::uint8_t>(i * 13));
  std::vector<const Ss58Key*> pointers;
  // These point into `keys`, which must not be resized from here on.
  for (const Ss58Key& key : keys) pointers.push_back(&key);
  for (std::uint16_t version : {std::uint16_t{42}, std::uint16_t{2}, std::uint16_t{1284}}) {
    std::vector<Ss58Text> texts(keys.size());
    // `texts` already has one element for each pointer, and the text at index i belongs to the key
    // at index i.
    ss58_texts(pointers, texts, version);
    std::vector<Ss58Unchecked> read;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(texts[i].view(), ss58_encode(keys[i], version)) << i;
      auto unchecked = ss58_decode_unchecked(texts[i].view());
      ASSERT_TRUE(unchecked) << texts[i].view();
      EXPECT_EQ(unchecked->key(), keys[i]);
      EXPECT_EQ(unchecked->version, version);
      read.push_back(*unchecked);
    }
    EXPECT_TRUE(ss58_check_all(read)) << version;
  }
  // Reading must succeed even for the two faulty addresses below, whose faults only ss58_check_all
  // reports.
  const auto unchecked = [](std::string_view text) { return ss58_decode_unchecked(text).value(); };
  const Ss58Unchecked good = unchecked("5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY");
  const Ss58Unchecked bad_sum = unchecked("5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQZ");
  const Ss58Unchecked unlisted = unchecked("6yFAKSS6cwPwg68sYuZpEY2f4MdtAXzfae7kf1YVfpNchR5R");
  std::vector<Ss58Unchecked> batch(11, good);
  batch[9] = unlisted;
  EXPECT_EQ(ss58_check_all(batch).error(), invalid_input(errors::kSs58UnlistedVersion));
  // A second fault after the one at index 9 leaves the answer as it was.
  batch[10] = bad_sum;
  EXPECT_EQ(ss58_check_all(batch).error(), invalid_input(errors::kSs58UnlistedVersion));
  // Index 3 now comes before index 9, so the checksum error replaces the version error: position
  // decides, not the kind of fault.
  batch[3] = bad_sum;
  EXPECT_EQ(ss58_check_all(batch).error(), invalid_input(errors::kSs58BadChecksum));
  // An empty batch has nothing to refuse and passes.
  EXPECT_TRUE(ss58_check_all({}));
}

TEST(Ss58, KnowsTheRegistry) {
  for (int listed : {0, 2, 42, 58, 63, 64, 1284, 14697}) {
    EXPECT_TRUE(ss58_version_listed(static_cast<std::uint16_t>(listed))) << listed;
  }
  // 16383 is 2^14 - 1, the largest version a two-byte prefix can carry.
  for (int unlisted : {46, 47, 59, 62, 70, 16383}) {
    EXPECT_FALSE(ss58_version_listed(static_cast<std::uint16_t>(unlisted))) << unlisted;
  }
}

}  // namespace
}  // namespace crypto
