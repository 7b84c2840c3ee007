// An exact decimal number: a 96-bit unsigned magnitude, a sign and a scale from 0 to 28. Its value
// is the magnitude divided by ten to the power of the scale.
//
// The scale belongs to the number's text: 1.50 is held at scale 2 and written back as "1.50".
// It does not belong to its value: comparison and equality are numeric, so 1.50 == 1.5.
// Zero never carries a sign.
//
// Every result is exact unless its function says otherwise; nothing rounds. Where digits must
// go they are dropped toward zero (truncation), the one rule amounts follow. A result whose
// integer part does not fit in 96 bits is an error value (kOverflow), never a wrapped number.
//
// Thread safety: a plain value type; all functions are pure.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/decimal/errors.hpp"

namespace decimal {

class Decimal {
 public:
  static constexpr std::uint32_t kMaxScale = 28;

  // Zero at scale 0.
  constexpr Decimal() = default;

  std::uint32_t scale() const { return scale_; }
  bool is_zero() const { return low_ == 0 && high_ == 0; }
  bool is_negative() const { return negative_; }

 private:
  friend struct DecimalParts;  // decimal.cpp's access to the representation

  std::uint64_t low_ = 0;
  std::uint32_t high_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

// Reads a decimal text: an optional "+" or "-" as the first character, then digits with at most
// one "." anywhere among them (".5" and "5." are read), an "_" anywhere after the first digit
// skipped as a separator, at least one digit. The scale is the count of digits after the point,
// trailing zeros included ("1.50" has scale 2); leading zeros are accepted; "-0" is zero.
// Fails (kInvalidText) with one of errors::kEmpty, kNoDigits, kSecondPoint, kUnexpectedCharacter
// (whitespace, exponents, an "_" before any digit, any other character), kIntegerPartTooLarge,
// and, for a number the type cannot hold exactly although its integer part fits,
// kTooManyFractionDigits (scale above 28) or kTooManyDigits (magnitude above 96 bits).
std::expected<Decimal, Error> parse(std::string_view text);

namespace detail {
// parse's loop, a character at a time with every check, for every text: what parse reads all but
// its common texts with (a sign, digits and a point, at most 28 digits, which cannot overflow
// and are read with no checks along the way), and the reference those are fuzzed against.
std::expected<Decimal, Error> parse_general(std::string_view text);
}  // namespace detail

// Reads scientific notation: everything before the first "e" or "E" is a mantissa in the text
// form of parse(), everything after it a whole exponent (decimal digits with an optional "+" or
// "-"); the value is the mantissa times ten to the exponent, at the mantissa's scale minus the
// exponent ("1.5e2" is 150 at scale 0, "1.5e-2" is 0.015 at scale 3, "2e3" is 2000).
// Fails (kInvalidText) with the mantissa's parse error, errors::kNoExponent, kBadExponent, or
// kExponentOutOfRange when the value needs more than 28 fraction digits (trailing zeros do not
// count) or more than the 96-bit magnitude.
std::expected<Decimal, Error> parse_scientific(std::string_view text);

// A whole number at scale 0.
Decimal from_int64(std::int64_t value);

// "-" for a negative number, the integer digits without leading zeros ("0" when there are none),
// and at a scale above 0 a "." with exactly `scale` fraction digits. Never an exponent.
std::string to_string(const Decimal& value);

// The longest text to_string gives: a sign, 29 digits and a point, or a sign, "0." and 28
// fraction digits.
inline constexpr std::size_t kMaxTextSize = 31;

// What to_string gives, written into `out` without allocating; returns its length.
std::size_t write_text(const Decimal& value, std::span<char, kMaxTextSize> out);

// The value at `places` fraction digits: extra digits are dropped toward zero, missing ones are
// appended as zeros. Where appending would overflow the magnitude, only as many zeros as fit
// are appended, so the result's scale may be lower than `places`; it cannot fail. A `places`
// above Decimal::kMaxScale is taken as kMaxScale.
Decimal rescale(const Decimal& value, std::uint32_t places);

// Exact sum and difference at the larger of the two scales. Fails with kOverflow when the
// result does not fit in the magnitude at that scale.
std::expected<Decimal, Error> add(const Decimal& a, const Decimal& b);
std::expected<Decimal, Error> subtract(const Decimal& a, const Decimal& b);

// The product at the sum of the two scales. When that exceeds 28 places or the magnitude,
// fraction digits are dropped toward zero until it fits, so rescaling the result to any scale it
// still carries gives what rescaling the exact product would. Fails with kOverflow only when
// the integer part does not fit.
std::expected<Decimal, Error> multiply(const Decimal& a, const Decimal& b);

// The quotient truncated toward zero at `places` fraction digits (fewer when the magnitude cannot
// hold that many, as for multiply). Fails with kDivisionByZero, or kOverflow when the integer
// part does not fit. A `places` above Decimal::kMaxScale is taken as kMaxScale.
std::expected<Decimal, Error> divide(const Decimal& dividend, const Decimal& divisor,
                                     std::uint32_t places);

// Numeric order and equality, whatever the scales.
std::weak_ordering operator<=>(const Decimal& a, const Decimal& b);
bool operator==(const Decimal& a, const Decimal& b);

}  // namespace decimal
