// The strict UTF-8 check of stored texts, with its ASCII fast path.
#include "src/store/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace store {
namespace {

TEST(Utf8, StrictWithAnAsciiFastPath) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain ascii, longer than eight bytes", true},
      {std::string("nul\0inside", 10), true},
      {"0123456789 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
      {"0123456789\x80", false},        // a lone continuation byte after the fast path
      {"0123456789abcdef\xc3", false},  // a sequence cut short at the end
      {"\xc0\xaf", false},              // an overlong form
      {"\xed\xa0\x80", false},          // a surrogate
      {"\xf4\x90\x80\x80", false},      // beyond U+10FFFF
      {"abcdefgh\xff"
       "abcdefgh",
       false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(valid_utf8(text.data(), text.size()), valid) << text;
  }
}

}  // namespace
}  // namespace store
