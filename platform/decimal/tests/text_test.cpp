/*
 * Checks how decimals are read from text and written back. Accepted texts are compared by written
 * form and scale, refused ones by their exact error, and parse is held against its character loop
 * over generated texts. Scientific notation and whole 64-bit integers are then checked through the
 * same written form. Results are tested for success before they are dereferenced wherever a
 * failure is expected to be possible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/decimal/decimal.hpp"
#include "platform/decimal/tests/largest.hpp"

namespace decimal {
namespace {

using testing::kMax;

TEST(DecimalText, ReadsAndWritesBackAtTheScaleGiven) {
  struct Case {
    std::string_view text;
    std::string_view written;
    std::uint32_t scale;
  };
  // Separators may repeat, trail or follow the point once a digit has been read. The long run of
  // leading zeros exceeds any digit limit, so such zeros must not count towards it. Near 2^64,
  // 1844674407370955161.5 has magnitude 2^64 - 1 and fills the low 64 bits, while the same text
  // ending in .6 needs the high part.
  for (const Case& c : {
           Case{"0", "0", 0},
           Case{"-0", "0", 0},
           Case{"-0.00", "0.00", 2},
           Case{"+001.50", "1.50", 2},
           Case{"-12.345", "-12.345", 3},
           Case{".5", "0.5", 1},
           Case{"5.", "5", 0},
           Case{"1_000.000_1", "1000.0001", 4},
           Case{"1__0_", "10", 0},
           Case{"1._5", "1.5", 1},
           Case{"50.000000000000", "50.000000000000", 12},
           Case{"0.000000000000", "0.000000000000", 12},
           Case{"000000000000000000000000000000000000000000000001", "1", 0},
           Case{kMax, kMax, 0},
           Case{"-79228162514264337593543950335", "-79228162514264337593543950335", 0},
           Case{"7.9228162514264337593543950335", "7.9228162514264337593543950335", 28},
           Case{"-0.0000000000000000000000000001", "-0.0000000000000000000000000001", 28},
           // Magnitudes either side of 2^64, where the lowest 19 digits are written apart and
           // padded with zeros.
           Case{"1844674407370955161.5", "1844674407370955161.5", 1},
           Case{"1844674407370955161.6", "1844674407370955161.6", 1},
           Case{"1000000000.0000000000000000001", "1000000000.0000000000000000001", 19},
           Case{"-10000000000000000000000000000", "-10000000000000000000000000000", 0},
       }) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().text;
    EXPECT_EQ(to_string(*value), c.written) << c.text;
    EXPECT_EQ(value->scale(), c.scale) << c.text;
  }
}

// parse reads texts of a sign, digits and a point with at most 28 digits with no checks along the
// way, and every other text with its character loop: both give the same at every length up to
// one past that limit, the point at every place or none, every digit at every place, either sign.
TEST(DecimalText, CommonTextsReadAsTheCharacterLoopReadsThem) {
  // These 29 digits are one more than the unchecked path takes, yet still below 2^96, so the
  // longest texts are refused only when the point leaves 29 fraction digits.
  const std::string digits = "12345678909876543210123456789";
  std::vector<std::string> texts;
  for (std::size_t length = 1; length <= digits.size(); ++length) {
    // Taking the tail of the digits changes the first digit with the length; lengths 10 and 20
    // begin with a zero.
    const std::string whole = digits.substr(digits.size() - length);
    // For the tail 789, points 0 to 3 give .789, 7.89, 78.9 and 789. with the point last, and
    // point 4 gives the digits alone.
    for (std::size_t point = 0; point <= length + 1; ++point) {
      // The point before digit `point`, or none past the last place.
      std::string text = whole.substr(0, point);
      if (point <= length) text.push_back('.');
      // The start is capped because append throws when it lies beyond the end of the string, as it
      // would in the round without a point.
      text.append(whole, std::min(point, length));
      for (const char* sign : {"", "-", "+"}) texts.push_back(std::string(sign).append(text));
    }
  }
  // Twenty-eight nines make 10^28 - 1, which fits below 2^96 (about 7.9 * 10^28); twenty-nine do
  // not, with or without a point.
  for (std::string text : {"0", "-0", "+0.0", "00000000", "9999999999999999999999999999",
                           "99999999999999999999999999999", "9999999999999999999999999999.9"}) {
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const auto read = parse(text);
    const auto looped = detail::parse_general(text);
    ASSERT_EQ(read.has_value(), looped.has_value()) << text;
    if (!read) {
      // Errors compare by kind and text, so both readers must refuse for the same reason.
      EXPECT_EQ(read.error(), looped.error()) << text;
      continue;
    }
    EXPECT_EQ(to_string(*read), to_string(*looped)) << text;
    EXPECT_EQ(read->scale(), looped->scale()) << text;
    EXPECT_EQ(read->is_negative(), looped->is_negative()) << text;
  }
}

TEST(DecimalText, ZeroNeverCarriesASign) {
  auto zero = parse("-0.0");
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->is_negative());
  EXPECT_TRUE(zero->is_zero());
  // One nonzero digit is enough for the sign to stay.
  EXPECT_TRUE(parse("-0.1")->is_negative());
}

TEST(DecimalText, RefusesWhatIsNoDecimalItCanHold) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // 2^96 itself is one too large for the integer part. With its last digit after the point the
  // integer part fits, so the refusal becomes too many digits. Trailing zeros count towards the
  // scale, which is why 1 with 29 of them is refused.
  for (const Case& c : {
           Case{"", errors::kEmpty},
           Case{"+", errors::kNoDigits},
           Case{"-", errors::kNoDigits},
           Case{".", errors::kNoDigits},
           Case{"-.", errors::kNoDigits},
           Case{"_1", errors::kUnexpectedCharacter},
           Case{"-_1", errors::kUnexpectedCharacter},
           Case{"._1", errors::kUnexpectedCharacter},
           Case{"1.2.3", errors::kSecondPoint},
           Case{"1..", errors::kSecondPoint},
           Case{"1e3", errors::kUnexpectedCharacter},
           Case{"1E3", errors::kUnexpectedCharacter},
           Case{" 1", errors::kUnexpectedCharacter},
           Case{"1 ", errors::kUnexpectedCharacter},
           Case{"1\n", errors::kUnexpectedCharacter},
           Case{"1,5", errors::kUnexpectedCharacter},
           Case{"--1", errors::kUnexpectedCharacter},
           Case{"+-1", errors::kUnexpectedCharacter},
           Case{"1-", errors::kUnexpectedCharacter},
           Case{"0x10", errors::kUnexpectedCharacter},
           Case{"NaN", errors::kUnexpectedCharacter},
           Case{"\xd9\xa1", errors::kUnexpectedCharacter},  // ARABIC-INDIC DIGIT ONE
           Case{"79228162514264337593543950336", errors::kIntegerPartTooLarge},
           Case{"-100000000000000000000000000000.0", errors::kIntegerPartTooLarge},
           Case{"7922816251426433759354395033.6", errors::kTooManyDigits},
           Case{"0.00000000000000000000000000001", errors::kTooManyFractionDigits},
           Case{"1.00000000000000000000000000000", errors::kTooManyFractionDigits},
       }) {
    auto value = parse(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error(), (Error{ErrorKind::kInvalidText, std::string(c.error)})) << c.text;
  }
}

TEST(DecimalText, ReadsScientificNotationAtTheScaleItImplies) {
  struct Case {
    std::string_view text;
    std::string written;  // or the error's text
  };
  auto error = [](std::string_view text) { return "error: " + std::string(text); };
  // 1.5e2 is 15 at scale 1 - 2 = -1, so a zero is appended to reach scale 0. 1.0e-28 would need
  // scale 29, but dropping its trailing zero brings it to 28. The text splits at the first "e", so
  // 1e1e1 has the exponent "1e1". An exponent too long for a machine integer is out of range, not
  // malformed.
  for (const Case& c : {
           Case{"1.5e2", "150"},
           Case{"1.5E-2", "0.015"},
           Case{"2e3", "2000"},
           Case{"-2.50e+1", "-25.0"},
           Case{"0.1e1", "1"},
           Case{"1e0", "1"},
           Case{"0e40", "0"},
           Case{"-0e-40", "0.0000000000000000000000000000"},
           Case{"1.0e-28", "0.0000000000000000000000000001"},  // a trailing zero needs no digit
           Case{"7.9228162514264337593543950335e28", "79228162514264337593543950335"},
           Case{"1e-29", error(errors::kExponentOutOfRange)},
           Case{"1e29", error(errors::kExponentOutOfRange)},
           Case{"1e99999999999999999999", error(errors::kExponentOutOfRange)},
           Case{"1e-99999999999999999999", error(errors::kExponentOutOfRange)},
           Case{"12.5", error(errors::kNoExponent)},
           Case{"1e", error(errors::kBadExponent)},
           Case{"1e+", error(errors::kBadExponent)},
           Case{"1e1.5", error(errors::kBadExponent)},
           Case{"1e_1", error(errors::kBadExponent)},
           Case{"1e1e1", error(errors::kBadExponent)},
           Case{"1e 1", error(errors::kBadExponent)},
           Case{"e5", error(errors::kEmpty)},
           Case{"1.2.3e1", error(errors::kSecondPoint)},
       }) {
    auto value = parse_scientific(c.text);
    EXPECT_EQ(value ? to_string(*value) : error(value.error().text), c.written) << c.text;
  }
}

TEST(DecimalText, TakesWholeNumbersExactly) {
  EXPECT_EQ(to_string(from_int64(0)), "0");
  EXPECT_EQ(to_string(from_int64(-1)), "-1");
  EXPECT_EQ(to_string(from_int64(INT64_MAX)), "9223372036854775807");
  // The magnitude 2^63 has no positive std::int64_t, so negating in the signed type would
  // overflow.
  EXPECT_EQ(to_string(from_int64(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(to_string(*parse("18446744073709551615")), "18446744073709551615");
  EXPECT_EQ(from_int64(-5), *parse("-5.000"));
}

}  // namespace
}  // namespace decimal
