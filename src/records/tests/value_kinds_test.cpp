// The plain value kinds: the integer ranges, their refusals, and the texts that name the found
// value and the expected kind.
#include "src/records/value_kinds.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/records/json_record.hpp"

namespace records {
namespace {

// Takes both ends of each signed range and the top of the unsigned one. 9223372036854775808 is one
// above INT64_MAX, so it shows that the unsigned reader does not pass through a signed value.
TEST(ValueKinds, ReadsIntegerKindsWithinTheirRanges) {
  EXPECT_EQ(read_whole<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
  EXPECT_EQ(read_whole<std::int64_t>("9223372036854775807").value(), INT64_MAX);
  EXPECT_EQ(read_whole<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
  EXPECT_EQ(read_whole<std::uint64_t>("9223372036854775808").value(), 9223372036854775808ULL);
  EXPECT_EQ(read_whole<std::int32_t>("-2147483648").value(), INT32_MIN);
  EXPECT_EQ(read_whole<std::int32_t>("2147483647").value(), INT32_MAX);
  EXPECT_EQ(read_whole<std::int32_t>(" 0 ").value(), 0);
}

// Gives the kind of the error, or -1 cast to ErrorKind when the input was accepted, so that a
// table can expect acceptance too.
template <typename T>
ErrorKind refusal_kind(const std::string& input) {
  auto result = read_whole<T>(input);
  return result ? static_cast<ErrorKind>(-1) : result.error().kind;
}

TEST(ValueKinds, RefusesIntegersOutsideTheirKind) {
  struct Case {
    std::string input;
    ErrorKind i64;
    ErrorKind u64;
    ErrorKind i32;
  };
  constexpr ErrorKind kType = ErrorKind::kInvalidType;
  constexpr ErrorKind kValue = ErrorKind::kInvalidValue;
  constexpr ErrorKind kSyntax = ErrorKind::kSyntax;
  // Three grades of refusal. Text that breaks the JSON grammar, such as 01 or +1, is a syntax
  // error for every kind. A number that is no plain 64-bit integer is a wrong type, even when its
  // value is whole, as 1.0 and 1e3 are. An integer that fits 64 bits but not the kind asked for is
  // a wrong value: 2147483648 passes as i64 and u64 and fails as i32.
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

// The found part quotes the number as it stood in the input. The unsigned kind is called usize in
// these texts, not u64.
TEST(ValueKinds, NamesTheFoundValueAndTheExpectedKind) {
  EXPECT_EQ(read_whole<std::int64_t>("1.0").error().text, "invalid type: number 1.0, expected i64");
  EXPECT_EQ(read_whole<std::uint64_t>("-1").error().text,
            "invalid value: integer -1, expected usize");
  EXPECT_EQ(read_whole<std::string>("null").error().text, "invalid type: null, expected a string");
  EXPECT_EQ(read_whole<bool>("1").error().text, "invalid type: integer 1, expected a boolean");
  EXPECT_EQ(read_whole<std::vector<std::int32_t>>("null").error().text,
            "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace records
