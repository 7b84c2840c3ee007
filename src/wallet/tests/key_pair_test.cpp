/*
 * Follows a seed phrase to its public key, its address and its signatures. Fixed phrases are held
 * against known results, while newly generated ones are checked by deriving the key again from the
 * phrase handed out. Refusals are compared as whole errors, kind and text together, and the same
 * error is expected from deriving and from signing. Addresses are also read back into keys, which
 * closes the circle.
 */
#include "src/wallet/key_pair.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/crypto/hex.hpp"
#include "platform/crypto/ss58.hpp"
#include "src/wallet/english_word_list.hpp"

namespace wallet {
namespace {

constexpr std::string_view kPhrase12 =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::string_view kPhrase24 =
    "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy "
    "gospel tennis maple dilemma loan word shrug inflict delay length";

// The one error expected for a refused phrase, so a caller is not told whether the count, a word
// or the checksum was at fault.
const Error kWrong{ErrorKind::kWrongPhrase, "Your seed phrase is wrong!"};

// Expected keys computed apart from this code: the entropy stretched with Python's hashlib
// PBKDF2, the public key from a separate RFC 8032 implementation, the address from a separate
// base58 and BLAKE2b SS58 writer.
TEST(KeyPair, DerivesTheKeyFromTheEntropyOfEachAcceptedLength) {
  struct Case {
    std::string_view phrase;
    std::string_view public_key;
    std::string_view address;
  };
  for (const Case& c : {
           Case{kPhrase12, "9125f505bdef2cb5825b9931769316d3e2f22150786489a04f39b434ec9fb294",
                "5FM25N8HGtacre9TnWQGRK32d1kUp1Gs6Dd7YiYpSPZLjmj6"},
           Case{"legal winner thank year wave sausage worth useful legal winner thank year wave "
                "sausage wise",
                "082867efe890259bf1f8a00f3ba2b283133a4d627b0049fad09676f426af772e",
                "5CFQF4oyMCM8F2vUEoMoXsZjbRSTv4eRYsXmsTY3MxHJrioY"},
           Case{"letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd "
                "amount doctor acoustic avoid letter always",
                "b47321877b8bbf34955c5f28c3b28a66ff4fbdc4671f1b5b445e6be5ad118f31",
                "5G9JgFCKRkrMP4PqstRPwWcQnHBQWX2WmgTZor8bLKKR4m8y"},
           Case{"zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
                "veteran",
                "5c11e5cc6f252c30275fbb08fa990446fd104bc19d08a17cc482611c8197eaf4",
                "5E9RaYuQRNkU8RhDg1M2VbWZxA2A5i7REadfvrqm14haqnvN"},
           Case{kPhrase24, "be90c93cd0ff060b8dc681b7c2e4bb5d4941c99b42f85dab584bd270545110d3",
                "5GNZxxtL4u1NJgeZFiivC1ZZPxkZdizUAwH1gidbiFKMHYQS"},
       }) {
    // The lines below read through *key, so a phrase that gives no key has to end the test here.
    auto key = public_key_from_phrase(c.phrase);
    ASSERT_TRUE(key) << c.phrase;
    EXPECT_EQ(crypto::hex_encode(*key), c.public_key) << c.phrase;
    EXPECT_EQ(wallet_address(*key), c.address) << c.phrase;
  }
}

TEST(KeyPair, ReadsThePhraseWhateverItsSpacingOrWidth) {
  const auto expected = public_key_from_phrase(kPhrase12).value();
  std::string full_width;  // every letter as U+FF41.., every space as U+3000
  for (char c : kPhrase12) {
    if (c == ' ') {
      full_width += "\xe3\x80\x80";
    } else {
      // Each letter becomes three UTF-8 bytes: 'a' is U+FF41, which gives 0xef, 0xbd, 0x81.
      char32_t code = 0xff41 + static_cast<char32_t>(c - 'a');
      full_width += static_cast<char>(0xe0 | (code >> 12));
      full_width += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      full_width += static_cast<char>(0x80 | (code & 0x3f));
    }
  }
  std::string spaced = "\n\t  " + std::string(kPhrase12) + "  \r\n";
  // Each join between two words of this phrase reads "n a", so all eleven single spaces are found.
  // The space is replaced by four white space characters, and the search goes on from the last of
  // them.
  for (std::size_t at = spaced.find("n a"); at != std::string::npos; at = spaced.find("n a", at)) {
    spaced.replace(at + 1, 1, " \t \n");
    at += 4;
  }
  for (const std::string& variant : {spaced, full_width}) {
    auto key = public_key_from_phrase(variant);
    ASSERT_TRUE(key) << variant;
    EXPECT_EQ(*key, expected) << variant;
  }
}

TEST(KeyPair, RefusesEveryBadPhraseWithTheSameText) {
  std::string capitalised(kPhrase24);
  capitalised[0] = 'H';
  // The last word is swapped for another listed one. The count stays 24 and each word stays known,
  // which leaves the checksum as the reason to refuse.
  std::string broken_checksum(kPhrase24);
  broken_checksum.replace(broken_checksum.rfind(' ') + 1, std::string::npos, "zoo");
  // Cutting at the last space drops "about" and leaves eleven listed words; the next line adds a
  // thirteenth instead.
  std::string eleven(kPhrase12.substr(0, kPhrase12.rfind(' ')));
  std::string thirteen = std::string(kPhrase12) + " about";
  for (const std::string& phrase : {std::string(), std::string("   "), capitalised, broken_checksum,
                                    eleven, thirteen, std::string(kPhrase24) + " zoo"}) {
    EXPECT_EQ(public_key_from_phrase(phrase).error(), kWrong) << phrase;
    EXPECT_EQ(sign_with_phrase(phrase, crypto::bytes_of("m")).error(), kWrong) << phrase;
  }
  // The text in kWrong counts 4+1+4+1+6+1+2+1+6 = 26 characters, so 27 here would mean that a
  // closing null was counted.
  EXPECT_EQ(errors::kWrongPhrase.size(), 26u);
}

TEST(KeyPair, SignsTheMessageBytesDeterministically) {
  struct Case {
    std::string_view message;
    std::string_view signature;
  };
  for (const Case& c : {
           Case{"",
                "ed797e072e08068a4cd81ef8b4e3de2a82a181d8a29cd26bb8dc16b001371c23"
                "154b24bf366b5385338e6d4818056965f15aa5bf46918c26c91c54c56e68b201"},
           Case{"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                "6b2e809571051687678074deaa4dab5e52d7b1e77c929fed28b06d4a8fcce98e"
                "25dd48dae705cfa44f0c9280f6e9fec492e254805be3f32c28e781d91275fa02"},
       }) {
    // The message is handed over undecoded: the 64 hex digits are signed as text, not as the 32
    // bytes they spell. Signing twice shows that no randomness enters the signature.
    auto first = sign_with_phrase(kPhrase24, crypto::bytes_of(c.message));
    auto second = sign_with_phrase(kPhrase24, crypto::bytes_of(c.message));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(crypto::hex_encode(*first), c.signature) << c.message;
    EXPECT_EQ(*first, *second);
    EXPECT_TRUE(crypto::ed25519_verify(*public_key_from_phrase(kPhrase24),
                                       crypto::bytes_of(c.message), *first));
  }
  // One changed byte of the message gives another signature.
  auto original = sign_with_phrase(kPhrase24, crypto::bytes_of("message"));
  auto changed = sign_with_phrase(kPhrase24, crypto::bytes_of("messagf"));
  ASSERT_TRUE(original && changed);
  EXPECT_NE(*original, *changed);
}

TEST(KeyPair, GeneratesTwentyFourListWordsThatDeriveTheirOwnKey) {
  std::set<std::string> phrases;
  for (int round = 0; round < 2; ++round) {
    GeneratedKeys keys = generate_keys();
    std::istringstream words(keys.phrase);
    std::size_t count = 0;
    // A leading or doubled space would yield an empty word, which the list does not know.
    for (std::string word; std::getline(words, word, ' '); ++count) {
      // Asks whether an index is present, not for its value, so "abandon" with index 0 passes.
      EXPECT_TRUE(english_word_index(word)) << word;
    }
    EXPECT_EQ(count, 24u) << keys.phrase;
    EXPECT_EQ(keys.phrase.find("  "), std::string::npos);
    // In SS58 version 42 one prefix byte, the 32-byte key and a two-byte checksum make 35 bytes,
    // which come to 48 base58 characters starting with 5.
    EXPECT_EQ(keys.address.size(), 48u);
    EXPECT_EQ(keys.address[0], '5');
    auto key = public_key_from_phrase(keys.phrase);
    ASSERT_TRUE(key);
    EXPECT_EQ(wallet_address(*key), keys.address);
    phrases.insert(keys.phrase);
  }
  // A set drops duplicates, so two entries mean that the second round drew a different phrase.
  EXPECT_EQ(phrases.size(), 2u);

  GeneratedPair pair = generate_keypair();
  // The result is compared whole with the plain key, so a failed derivation fails here as well.
  EXPECT_EQ(public_key_from_phrase(pair.phrase), pair.public_key);
}

TEST(KeyPair, ParsesWalletAddressesAndPassesTheReadersTextOn) {
  PublicKey key = *public_key_from_phrase(kPhrase24);
  EXPECT_EQ(parse_wallet_address(wallet_address(key)), key);

  std::string changed = wallet_address(key);
  // Both replacements are base58 letters and differ from what stood there, so the address still
  // decodes and it is the checksum that fails. This key's address ends in S and so becomes T.
  changed.back() = changed.back() == 'S' ? 'T' : 'S';
  EXPECT_EQ(parse_wallet_address(changed).error(),
            (Error{ErrorKind::kInvalidAddress, std::string(crypto::errors::kSs58BadChecksum)}));
  // The kind alone is compared, so the wording for this text may change freely.
  EXPECT_EQ(parse_wallet_address("Coinbase").error().kind, ErrorKind::kInvalidAddress);
}

TEST(KeyPair, HashTextIsLowerCaseSha256) {
  // The digest of no bytes at all, the same text that is signed as a message above.
  EXPECT_EQ(sha256_hex(crypto::ByteView{}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace wallet
