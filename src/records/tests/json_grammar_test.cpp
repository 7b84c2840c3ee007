// The tokenizer and the plain value kinds: string escapes both ways, the integer ranges, and the
// grammar's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/records/json_record.hpp"

namespace records {
namespace {

TEST(JsonGrammar, WritesStringsWithExactlyTheMandatoryEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The control-byte text is built with an explicit length of 3, because it starts with a zero
  // byte and a plain literal would end there.
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
    EXPECT_EQ(read_whole<std::string>(out).value(), c.text) << c.json;
  }
}

// Strings are scanned a word at a time: a byte that needs attention is found wherever it falls
// within and across words, and a refusal names its own position.
TEST(JsonGrammar, FindsSpecialBytesAtEveryPlaceInAWord) {
  const std::vector<std::string> pieces = {
      "\"", "\\", std::string(1, '\0'), "\x1f", "\xc3\xa9", "\xf0\x9f\x98\x80", "\x7f"};
  // Offsets 0 to 17 put the piece at each position of an eight-byte word twice over and then go
  // two further, so both a first word and a later one are covered.
  for (std::size_t offset = 0; offset <= 17; ++offset) {
    for (const std::string& piece : pieces) {
      // The nine trailing bytes leave more than eight ordinary bytes behind the piece, so it is
      // also met with a full word still to come.
      const std::string text = std::string(offset, 'a') + piece + std::string(9, 'b');
      std::string json;
      write_json_string(json, text);
      EXPECT_EQ(read_whole<std::string>(json).value(), text) << offset << " " << json;
    }
    // The last entry is a two-byte lead followed by a plain bracket; the refusal must point at the
    // lead, not at the bracket.
    for (const std::string_view bad : {"\x01", "\xff", "\xc3("}) {
      const std::string json = "\"" + std::string(offset, 'a') + std::string(bad) + "bbbbbbbbb\"";
      auto result = read_whole<std::string>(json);
      ASSERT_FALSE(result.has_value()) << json;
      // Positions count from zero and the opening quote is byte 0, so a bad byte after 3 letters
      // is reported as byte 4.
      EXPECT_TRUE(result.error().text.ends_with(" at byte " + std::to_string(offset + 1)))
          << result.error().text;
    }
  }
}

TEST(JsonGrammar, ResolvesEscapesOnReading) {
  struct Case {
    std::string json;
    std::string text;
  };
  // Hex digits are taken in either case. The surrogate pair d83d de00 joins into one character:
  // 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600, four bytes in UTF-8. The last entry holds real
  // whitespace around the value, which is skipped.
  const std::vector<Case> cases = {
      {R"("\/\"\\")", "/\"\\"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {" \t\r\n\"x\" \n", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_whole<std::string>(c.json).value(), c.text) << c.json;
}

TEST(JsonGrammar, RefusesMalformedInput) {
  // Form feed is not JSON whitespace, so it is refused before a value. Surrogate escapes must come
  // as a high one followed by a low one. The last three entries are invalid UTF-8: an overlong
  // slash, an encoded surrogate, and a three-byte character cut short by the closing quote.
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

// Both ends of each signed range are read exactly. The value 9223372036854775808 is one past
// INT64_MAX, so an unsigned read may not pass through a signed integer.
TEST(JsonGrammar, ReadsIntegerKindsWithinTheirRanges) {
  EXPECT_EQ(read_whole<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
  EXPECT_EQ(read_whole<std::int64_t>("9223372036854775807").value(), INT64_MAX);
  EXPECT_EQ(read_whole<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
  EXPECT_EQ(read_whole<std::uint64_t>("9223372036854775808").value(), 9223372036854775808ULL);
  EXPECT_EQ(read_whole<std::int32_t>("-2147483648").value(), INT32_MIN);
  EXPECT_EQ(read_whole<std::int32_t>("2147483647").value(), INT32_MAX);
  EXPECT_EQ(read_whole<std::int32_t>(" 0 ").value(), 0);
}

// Gives -1, cast to ErrorKind, when the input is accepted, so one table can hold refusals and
// acceptances side by side. No real kind may take that value.
template <typename T>
ErrorKind refusal_kind(const std::string& input) {
  auto result = read_whole<T>(input);
  return result ? static_cast<ErrorKind>(-1) : result.error().kind;
}

TEST(JsonGrammar, RefusesIntegersOutsideTheirKind) {
  struct Case {
    std::string input;
    ErrorKind i64;
    ErrorKind u64;
    ErrorKind i32;
  };
  constexpr ErrorKind kType = ErrorKind::kInvalidType;
  constexpr ErrorKind kValue = ErrorKind::kInvalidValue;
  constexpr ErrorKind kSyntax = ErrorKind::kSyntax;
  // Grammar comes first: 01 is a syntax error for all three kinds. A number that is no integer
  // token, or fits neither 64-bit range, is an invalid type, and -0 counts among these. An integer
  // that fits a 64-bit range but not the wanted kind is an invalid value: 2147483648 passes as i64
  // and u64 and fails only as i32.
  const std::vector<Case> cases = {
      {"-0", kType, kType, kType},
      {"1.0", kType, kType, kType},
      {"1e3", kType, kType, kType},
      {"18446744073709551616", kType, kType, kType},
      {"-9223372036854775809", kType, kType, kType},
      {"9223372036854775808", kValue, static_cast<ErrorKind>(-1), kValue},
      {"-1", static_cast<ErrorKind>(-1), kValue, static_cast<ErrorKind>(-1)},
      {"2147483648", static_cast<ErrorKind>(-1), static_cast<ErrorKind>(-1), kValue},
      {"-2147483649", static_cast<ErrorKind>(-1), kValue, kValue},
      {"\"1\"", kType, kType, kType},
      {"null", kType, kType, kType},
      {"true", kType, kType, kType},
      {"01", kSyntax, kSyntax, kSyntax},
      {"+1", kSyntax, kSyntax, kSyntax},
      {"1.", kSyntax, kSyntax, kSyntax},
      {"1e", kSyntax, kSyntax, kSyntax},
      {"-", kSyntax, kSyntax, kSyntax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_kind<std::int64_t>(c.input), c.i64) << c.input;
    EXPECT_EQ(refusal_kind<std::uint64_t>(c.input), c.u64) << c.input;
    EXPECT_EQ(refusal_kind<std::int32_t>(c.input), c.i32) << c.input;
  }
}

// The number is quoted as it was spelled, 1.0 and not 1, and an unsigned 64-bit target is called
// usize in the text.
TEST(JsonGrammar, NamesTheFoundValueAndTheExpectedKind) {
  EXPECT_EQ(read_whole<std::int64_t>("1.0").error().text, "invalid type: number 1.0, expected i64");
  EXPECT_EQ(read_whole<std::uint64_t>("-1").error().text,
            "invalid value: integer -1, expected usize");
  EXPECT_EQ(read_whole<std::string>("null").error().text, "invalid type: null, expected a string");
  EXPECT_EQ(read_whole<bool>("1").error().text, "invalid type: integer 1, expected a boolean");
  EXPECT_EQ(read_whole<std::vector<std::int32_t>>("null").error().text,
            "invalid type: null, expected a sequence");
}

TEST(JsonGrammar, ReadsFlagsOptionalsAndLists) {
  EXPECT_TRUE(read_whole<bool>("true").value());
  EXPECT_FALSE(read_whole<bool>(" false").value());
  EXPECT_EQ(read_whole<std::optional<std::int64_t>>("null").value(), std::nullopt);
  EXPECT_EQ(read_whole<std::optional<std::int64_t>>("-5").value(), -5);
  EXPECT_EQ(read_whole<std::vector<std::int32_t>>("[ 1 , 2 ]").value(),
            (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(read_whole<std::vector<std::int32_t>>("[]").value().empty());
  // The target accepts null or a list of integers, so nul and nulls show that the word must match
  // whole, and the lists show that commas must stand between elements and nowhere else.
  for (const char* input : {"nul", "nulls", "[1,]", "[1 2]", "[", "tru", "\"true\""}) {
    EXPECT_FALSE(read_whole<std::optional<std::vector<std::int32_t>>>(input).has_value()) << input;
  }
}

}  // namespace
}  // namespace records
