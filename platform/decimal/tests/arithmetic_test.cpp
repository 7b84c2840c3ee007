/*
 * Checks rescaling, the four arithmetic operations and ordering of decimals, mostly from tables of
 * decimal text. Operands are parsed by d() and handed to the function under test. Outside the
 * ordering table the outcome is turned back into text, so an expectation pins the scale and
 * trailing zeros that numeric equality ignores. Failures become text as well, which lets one
 * column hold either a number or an error.
 */
#include <gtest/gtest.h>

#include "platform/decimal/decimal.hpp"
#include "platform/decimal/tests/largest.hpp"

namespace decimal {
namespace {

using testing::kMax;
// The sign is held apart from the magnitude, so the negative limit mirrors kMax exactly, unlike a
// two's complement integer.
constexpr std::string_view kMinusMax = "-79228162514264337593543950335";

// A text that does not parse is reported as a non-fatal failure and replaced by zero, so the
// remaining rows still run.
Decimal d(std::string_view text) {
  auto value = parse(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(Decimal{});
}

// The prefix keeps a failure from matching a written number, since to_string gives only a sign,
// digits and a point.
std::string text_of(const std::expected<Decimal, Error>& result) {
  return result ? to_string(*result) : "error: " + result.error().text;
}

const std::string kOverflowText = "error: " + std::string(errors::kOverflow);

TEST(DecimalRescale, TruncatesTowardZeroOrPadsWithZeros) {
  struct Case {
    std::string_view value;
    std::uint32_t places;
    std::string_view rescaled;
  };
  // The 25-digit row gains four zeros and no fifth: its magnitude then ends in 0000 where the
  // limit ends in 0335, and another zero would pass 2^96. kMax has no room for even one, so it
  // stays at scale 0.
  for (const Case& c : {
           Case{"25", 12, "25.000000000000"},
           Case{"0", 12, "0.000000000000"},
           Case{"0.5", 12, "0.500000000000"},
           Case{"50.000000000000", 12, "50.000000000000"},
           Case{"0.0000000000015", 12, "0.000000000001"},
           Case{"-0.0000000000015", 12, "-0.000000000001"},
           Case{"1.9999999999999999", 12, "1.999999999999"},
           Case{"-0.0000000000009", 12, "0.000000000000"},  // truncated to zero: no sign
           Case{"-1.5", 0, "-1"},
           Case{"1", 28, "1.0000000000000000000000000000"},
           Case{"1", 40, "1.0000000000000000000000000000"},
           // Only the zeros that fit in the magnitude are appended.
           Case{"7922816251426433759354395", 12, "7922816251426433759354395.0000"},
           Case{kMax, 12, kMax},
       }) {
    EXPECT_EQ(to_string(rescale(d(c.value), c.places)), c.rescaled) << c.value;
  }
}

TEST(DecimalAddSubtract, AreExactAtTheLargerScale) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::string sum;
    std::string difference;
  };
  // Zero results keep the larger scale, so 0.1 + -0.1 is "0.0". With kMax and -1 the sum moves one
  // inward and fits, while the difference lands one past the limit.
  for (const Case& c : {
           Case{"1.5", "0.25", "1.75", "1.25"},
           Case{"0.010000000000", "0.02", "0.030000000000", "-0.010000000000"},
           Case{"50.000000000000", "0.015000000000", "50.015000000000", "49.985000000000"},
           Case{"-1", "1", "0", "-2"},
           Case{"0.1", "-0.1", "0.0", "0.2"},
           Case{"-2.5", "-2.5", "-5.0", "0.0"},
           Case{"0.0", "-0", "0.0", "0.0"},
           Case{kMax, "0", std::string(kMax), std::string(kMax)},
           Case{kMax, "-1", "79228162514264337593543950334", kOverflowText},
           Case{kMax, "1", kOverflowText, "79228162514264337593543950334"},
           Case{kMinusMax, "1", "-79228162514264337593543950334", kOverflowText},
           // Aligning max to one fraction digit already leaves the magnitude.
           Case{kMax, "0.1", kOverflowText, kOverflowText},
       }) {
    EXPECT_EQ(text_of(add(d(c.a), d(c.b))), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(text_of(subtract(d(c.a), d(c.b))), c.difference) << c.a << " - " << c.b;
  }
}

TEST(DecimalMultiply, KeepsEveryDigitThatFitsAndTruncatesTheRest) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::string product;
    std::string_view at_12_places;  // empty when the product is an error
  };
  // Magnitudes multiply and scales add: 0.000000000199 * 0.010000000000 is 199 * 10^10 at scale
  // 24, and cutting that to 12 places leaves one unit. kMax * 1.0 sheds its single fraction digit
  // to fit, but kMax * 2 has none to shed and overflows.
  for (const Case& c : {
           // Fee split and sending fee: amounts at 12 places times 0.50 or 0.01 at 12 places.
           Case{"0.030000000000", "0.500000000000", "0.015000000000000000000000", "0.015000000000"},
           Case{"0.000000000003", "0.500000000000", "0.000000000001500000000000", "0.000000000001"},
           Case{"1.500000000000", "0.010000000000", "0.015000000000000000000000", "0.015000000000"},
           Case{"0.000000000199", "0.010000000000", "0.000000000001990000000000", "0.000000000001"},
           // The exact product needs 10^29 at scale 24; one fraction digit goes.
           Case{"10000000.000000000000", "0.010000000000", "100000.00000000000000000000000",
                "100000.000000000000"},
           Case{"-2", "3.5", "-7.0", "-7.000000000000"},
           Case{"-2", "-3.5", "7.0", "7.000000000000"},
           Case{"0", "-5.5", "0.0", "0.000000000000"},
           // Scale 29 is beyond the type: the last digit is dropped, here to zero.
           Case{"0.00000000000001", "0.000000000000001", "0.0000000000000000000000000000",
                "0.000000000000"},
           Case{kMax, "1.0", std::string(kMax), kMax},
           Case{kMax, "2", kOverflowText, ""},
           Case{kMinusMax, "1.1", kOverflowText, ""},
       }) {
    auto product = multiply(d(c.a), d(c.b));
    EXPECT_EQ(text_of(product), c.product) << c.a << " * " << c.b;
    if (product) {
      // Dropping digits twice toward zero gives the same as dropping them once, so the product's
      // own truncation cannot disturb this second one. Rounding would not have that property.
      EXPECT_EQ(to_string(rescale(*product, 12)), c.at_12_places) << c.a;
    }
  }
}

TEST(DecimalDivide, TruncatesTheQuotientAtTheRequestedPlaces) {
  struct Case {
    std::string_view dividend;
    std::string_view divisor;
    std::uint32_t places;
    std::string quotient;
  };
  // Half of 0.006103515625 is 0.0030517578125, whose thirteenth digit is cut rather than rounded
  // up. The divisor "0.000" shows that zero is recognised by value, at whatever scale.
  for (const Case& c : {
           Case{"50.000000000000", "2.0", 12, "25.000000000000"},
           Case{"0.006103515625", "2.0", 12, "0.003051757812"},
           Case{"0.000000000001", "2.0", 12, "0.000000000000"},
           Case{"-1", "3", 12, "-0.333333333333"},
           Case{"1", "-0.5", 2, "-2.00"},
           Case{"-10", "-4", 0, "2"},
           Case{"0", "7", 3, "0.000"},
           Case{"0.0000000000000000000000000001", "0.0000000000000000000000000003", 28,
                "0.3333333333333333333333333333"},
           Case{kMax, "1", 28, std::string(kMax)},  // no fraction digit fits
           Case{"1", "3", 60, "0.3333333333333333333333333333"},
           Case{kMax, "0.5", 0, kOverflowText},
           Case{"1", "0.000", 12, "error: " + std::string(errors::kDivisionByZero)},
       }) {
    EXPECT_EQ(text_of(divide(d(c.dividend), d(c.divisor), c.places)), c.quotient)
        << c.dividend << " / " << c.divisor;
  }
}

// The reward halves by a truncating division each time; after 45 halvings one unit is left
// and the 46th leaves nothing.
TEST(DecimalDivide, RepeatedHalvingReachesZeroAtTheFortySixthStep) {
  // This is 5 * 10^13 units of the twelfth place. 2^45 is about 3.5 * 10^13 and 2^46 about 7.0 *
  // 10^13, so 45 truncating halvings leave one unit and the next leaves none.
  Decimal reward = d("50.000000000000");
  const Decimal two = d("2.0");
  const Decimal zero = d("0");
  for (int halving = 1; halving <= 46; ++halving) {
    auto next = divide(reward, two, 12);
    ASSERT_TRUE(next);
    reward = *next;
    if (halving == 45) {
      EXPECT_EQ(to_string(reward), "0.000000000001");
    }
  }
  // The two zeros differ in scale, 12 against 0, so this checks numeric equality and the text
  // check after it pins the places.
  EXPECT_EQ(reward, zero);
  EXPECT_EQ(to_string(reward), "0.000000000000");
}

TEST(DecimalCompare, OrdersByValueWhateverTheScale) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::weak_ordering order;
  };
  // Magnitudes alone would mislead here: 0.3 and 0.25 are held as 3 and 25, and the last row pairs
  // equal magnitudes at scales 28 and 0.
  for (const Case& c : {
           Case{"1.5", "1.50", std::weak_ordering::equivalent},
           Case{"0.0", "-0", std::weak_ordering::equivalent},
           Case{"0.000000000000", "0", std::weak_ordering::equivalent},
           Case{"-0.1", "0", std::weak_ordering::less},
           Case{"-1", "-2", std::weak_ordering::greater},
           Case{"0.000000000001", "0", std::weak_ordering::greater},
           Case{"2", "10", std::weak_ordering::less},
           Case{"0.3", "0.25", std::weak_ordering::greater},
           Case{kMax, kMinusMax, std::weak_ordering::greater},
           Case{"7.9228162514264337593543950335", kMax, std::weak_ordering::less},
       }) {
    EXPECT_EQ(d(c.a) <=> d(c.b), c.order) << c.a << " vs " << c.b;
    // Comparing 0 with an ordering reverses it, less becoming greater and equivalent staying put,
    // so swapped operands must give the mirrored answer.
    EXPECT_EQ(d(c.b) <=> d(c.a), 0 <=> (d(c.a) <=> d(c.b))) << c.b << " vs " << c.a;
    // Equality is declared separately from the ordering, so the two could drift apart unless
    // checked together.
    EXPECT_EQ(d(c.a) == d(c.b), c.order == std::weak_ordering::equivalent) << c.a;
  }
}

}  // namespace
}  // namespace decimal
