/*
 * Converts raw entropy to a phrase and back over one table of vectors, then covers the refusals in
 * both directions. Entropy of an unaccepted length yields no phrase, without a reason. A phrase
 * that cannot be read yields a fault that tells a wrong word count, an unknown word and a bad
 * checksum apart.
 */
#include "src/wallet/mnemonic.hpp"

#include <gtest/gtest.h>

#include "platform/crypto/hex.hpp"

namespace wallet {
namespace {

// For hex that does not decode, value() throws, so a mistyped vector stops its test instead of
// passing as empty entropy.
crypto::Bytes bytes(std::string_view hex) {
  return crypto::hex_decode(hex).value();
}

// The standard BIP-39 English vectors (no passphrase involved), plus 15- and 21-word phrases.
TEST(Mnemonic, EncodesAndDecodesTheStandardVectors) {
  // A word holds 11 bits, and 4 bytes of entropy bring one checksum bit. So 16 bytes give 128 + 4
  // = 132 bits or 12 words, and 28 bytes give 224 + 7 = 231 bits or 21 words.
  struct Case {
    std::string_view entropy;
    std::string_view phrase;
  };
  for (const Case& c : {
           Case{"00000000000000000000000000000000",
                "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                "abandon about"},
           Case{"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
                "legal winner thank year wave sausage worth useful legal winner thank yellow"},
           Case{"ffffffffffffffffffffffffffffffff",
                "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"},
           Case{"9e885d952ad362caeb4efe34a8e91bd2",
                "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"},
           Case{"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
                "legal winner thank year wave sausage worth useful legal winner thank year wave "
                "sausage wise"},
           Case{"808080808080808080808080808080808080808080808080",
                "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd "
                "amount doctor acoustic avoid letter always"},
           Case{"ffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
                "veteran"},
           Case{"0000000000000000000000000000000000000000000000000000000000000000",
                "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                "abandon abandon abandon art"},
           Case{"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
                "hamster diagram private dutch cause delay private meat slide toddler razor book "
                "happy fancy gospel tennis maple dilemma loan word shrug inflict delay length"},
       }) {
    EXPECT_EQ(mnemonic_from_entropy(bytes(c.entropy)), c.phrase) << c.entropy;
    auto entropy = entropy_from_mnemonic(c.phrase);
    ASSERT_TRUE(entropy) << c.phrase;
    // Hex shows leading zero bytes too, so entropy of the wrong length fails even where its value
    // is zero.
    EXPECT_EQ(crypto::hex_encode(*entropy), c.entropy);
  }
}

TEST(Mnemonic, MakesNoPhraseForLengthsOutsideTheStandard) {
  // Divisibility is not enough: 12 bytes would fill 9 words exactly (96 + 3 = 99 bits) and 36
  // bytes 27 words (288 + 9 = 297), yet both lie outside 16 to 32 bytes. 15 and 17 stand on either
  // side of the shortest accepted length.
  for (int size : {0, 12, 15, 17, 36}) {
    EXPECT_EQ(mnemonic_from_entropy(crypto::Bytes(static_cast<std::size_t>(size), 0x5a)),
              std::nullopt)
        << size;
  }
}

// The count includes the last word: 12 gives eleven repeats and then last. Writing i + 1 < count
// keeps a count of 0 from wrapping round; it gives last alone, as 1 does.
std::string repeat_word(std::string_view word, std::size_t count, std::string_view last) {
  std::string phrase;
  for (std::size_t i = 0; i + 1 < count; ++i) (phrase += word) += ' ';
  return phrase += last;
}

TEST(Mnemonic, TellsWhyAPhraseIsRefused) {
  struct Case {
    std::string phrase;
    MnemonicFault fault;
  };
  // The count cases use listed words alone, on either side of 12 and 24, so the number is all that
  // can be wrong. The unknown-word cases keep 12 words and spoil the last one.
  for (const Case& c : {
           Case{"", MnemonicFault::kWordCount},
           Case{" \n\t ", MnemonicFault::kWordCount},
           Case{repeat_word("abandon", 11, "about"), MnemonicFault::kWordCount},
           Case{repeat_word("abandon", 13, "about"), MnemonicFault::kWordCount},
           Case{repeat_word("abandon", 23, "art"), MnemonicFault::kWordCount},
           Case{repeat_word("abandon", 25, "art"), MnemonicFault::kWordCount},
           Case{repeat_word("abandon", 12, "About"), MnemonicFault::kUnknownWord},
           Case{repeat_word("abandon", 12, "abaut"), MnemonicFault::kUnknownWord},
           Case{repeat_word("abandon", 12, "ab\xc3\xb3ut"), MnemonicFault::kUnknownWord},
           // "abandon" as the last of 12 words breaks the checksum that "about" carries.
           Case{repeat_word("abandon", 12, "abandon"), MnemonicFault::kChecksum},
           Case{repeat_word("zoo", 24, "zoo"), MnemonicFault::kChecksum},
       }) {
    auto entropy = entropy_from_mnemonic(c.phrase);
    ASSERT_FALSE(entropy) << c.phrase;
    EXPECT_EQ(entropy.error(), c.fault) << c.phrase;
  }
}

}  // namespace
}  // namespace wallet
