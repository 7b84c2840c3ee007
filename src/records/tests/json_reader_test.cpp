// The tokenizer: strings scanned a word at a time, escapes resolved, and the grammar's
// refusals.
#include "src/records/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "src/records/json_record.hpp"

namespace records {
namespace {

// Strings are scanned a word at a time: a byte that needs attention is found wherever it falls
// within and across words, and a refusal names its own position.
TEST(JsonReader, FindsSpecialBytesAtEveryPlaceInAWord) {
  const std::vector<std::string> pieces = {
      "\"", "\\", std::string(1, '\0'), "\x1f", "\xc3\xa9", "\xf0\x9f\x98\x80", "\x7f"};
  for (std::size_t offset = 0; offset <= 17; ++offset) {
    for (const std::string& piece : pieces) {
      const std::string text = std::string(offset, 'a') + piece + std::string(9, 'b');
      std::string json;
      write_json_string(json, text);
      EXPECT_EQ(read_whole<std::string>(json).value(), text) << offset << " " << json;
    }
    for (const std::string_view bad : {"\x01", "\xff", "\xc3("}) {
      const std::string json = "\"" + std::string(offset, 'a') + std::string(bad) + "bbbbbbbbb\"";
      auto result = read_whole<std::string>(json);
      ASSERT_FALSE(result.has_value()) << json;
      EXPECT_TRUE(result.error().text.ends_with(" at byte " + std::to_string(offset + 1)))
          << result.error().text;
    }
  }
}

TEST(JsonReader, ResolvesEscapesOnReading) {
  struct Case {
    std::string json;
    std::string text;
  };
  const std::vector<Case> cases = {
      {R"("\/\"\\")", "/\"\\"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {" \t\r\n\"x\" \n", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_whole<std::string>(c.json).value(), c.text) << c.json;
}

TEST(JsonReader, RefusesMalformedInput) {
  const std::vector<std::string> inputs = {
      "",
      " \t\n",
      "\"a\" x",
      "\"a\"\"b\"",
      "\f\"a\"",
      "\"unterminated",
      "\"bad \\x escape\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      std::string("\"raw \x01 control\""),
      "\"tab\there\"",
      "\"\xff\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xe2\x82\"",
  };
  for (const std::string& input : inputs) {
    auto result = read_whole<std::string>(input);
    ASSERT_FALSE(result.has_value()) << input;
    EXPECT_EQ(result.error().kind, ErrorKind::kSyntax) << input;
  }
}

}  // namespace
}  // namespace records
