#include "src/wallet/phrase_words.hpp"

#include <gtest/gtest.h>

namespace wallet {
namespace {

using Words = std::vector<std::string>;

TEST(PhraseWords, SplitsAtRunsOfUnicodeWhiteSpaceAfterNfkd) {
  struct Case {
    std::string_view phrase;
    Words words;
  };
  for (const Case& c : {
           Case{"", {}}, Case{" \t\r\n ", {}}, Case{"legal winner", {"legal", "winner"}},
           Case{"  legal \t\n winner\r\n", {"legal", "winner"}},
           Case{"legal\xc2\xa0winner", {"legal", "winner"}},      // U+00A0 NO-BREAK SPACE
           Case{"legal\xe3\x80\x80winner", {"legal", "winner"}},  // U+3000 IDEOGRAPHIC SPACE
           Case{"legal\xc2\x85winner", {"legal", "winner"}},      // U+0085 NEXT LINE
           Case{"legal\xe1\x9a\x80winner", {"legal", "winner"}},  // U+1680 OGHAM SPACE MARK
           Case{"legal\xe2\x80\xa8winner", {"legal", "winner"}},  // U+2028 LINE SEPARATOR
           Case{"legal\xe2\x80\x8bwinner", {"legal\xe2\x80\x8bwinner"}},  // U+200B is no space
           // Full-width letters decompose to plain ones.
           Case{"\xef\xbd\x8c\xef\xbd\x85\xef\xbd\x87\xef\xbd\x81\xef\xbd\x8c", {"legal"}},
           // A precomposed accent is split off, so the word no longer matches the list.
           Case{"caf\xc3\xa9", {"cafe\xcc\x81"}},
           Case{"le\xffgal", {"le\xef\xbf\xbdgal"}},  // not UTF-8: U+FFFD
       }) {
    EXPECT_EQ(phrase_words(c.phrase), c.words) << c.phrase;
  }
}

}  // namespace
}  // namespace wallet
