// Failures of the decimal library: a closed set of kinds plus the text a caller may pass on.
#pragma once

#include <string>
#include <string_view>

namespace decimal {

enum class ErrorKind {
  kInvalidText,     // parse: the text is not a decimal number the type can hold
  kOverflow,        // arithmetic: the integer part of the result exceeds the 96-bit magnitude
  kDivisionByZero,  // divide: the divisor is zero
};

struct Error {
  ErrorKind kind;
  std::string text;

  friend bool operator==(const Error&, const Error&) = default;
};

namespace errors {

// decimal.cpp: parse
constexpr std::string_view kEmpty = "Invalid decimal: empty";
constexpr std::string_view kNoDigits = "Invalid decimal: no digits";
constexpr std::string_view kSecondPoint = "Invalid decimal: two decimal points";
constexpr std::string_view kUnexpectedCharacter = "Invalid decimal: unexpected character";
constexpr std::string_view kIntegerPartTooLarge = "Invalid decimal: integer part too large";
constexpr std::string_view kTooManyDigits = "Invalid decimal: too many significant digits";
constexpr std::string_view kTooManyFractionDigits = "Invalid decimal: more than 28 fraction digits";
// decimal.cpp: parse_scientific
constexpr std::string_view kNoExponent = "Invalid decimal: no exponent";
constexpr std::string_view kBadExponent = "Invalid decimal: exponent is no whole number";
constexpr std::string_view kExponentOutOfRange = "Invalid decimal: exponent out of range";
// decimal.cpp: arithmetic
constexpr std::string_view kOverflow = "Decimal overflow";
constexpr std::string_view kDivisionByZero = "Decimal division by zero";

}  // namespace errors
}  // namespace decimal
