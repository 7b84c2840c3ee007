/*
 * The embedded list is pinned as a whole by its digest, then looked up both ways: position to
 * word, and word to position.
 */
#include "src/wallet/english_word_list.hpp"

#include <gtest/gtest.h>

#include "platform/crypto/sha.hpp"

namespace wallet {
namespace {

TEST(EnglishWordList, EmbedsTheStandardFileUnchanged) {
  EXPECT_EQ(crypto::sha256_hex(english_word_list_text()),
            "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
}

TEST(EnglishWordList, LooksWordsUpExactly) {
  auto words = english_words();
  EXPECT_EQ(words[0], "abandon");
  EXPECT_EQ(words[2047], "zoo");
  EXPECT_EQ(english_word_index("abandon"), 0);
  EXPECT_EQ(english_word_index("zoo"), 2047);
  EXPECT_EQ(english_word_index("legal"), 1019);
  // Near misses in case, length or a trailing space must give no index, so the lookup neither
  // folds nor trims.
  for (std::string_view not_listed : {"", "Abandon", "ZOO", "abando", "abandons", "zoo "}) {
    EXPECT_EQ(english_word_index(not_listed), std::nullopt) << not_listed;
  }
}

}  // namespace
}  // namespace wallet
