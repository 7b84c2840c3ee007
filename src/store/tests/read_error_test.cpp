// The descriptions of a found value in a refusal: doubles and strings as the messages show them.
#include "src/store/read_error.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace store {
namespace {

TEST(FoundDescriptions, DoublesAndStrings) {
  const std::vector<std::pair<double, std::string>> doubles = {
      {7.0, "floating point `7.0`"},
      {1.5, "floating point `1.5`"},
      {-0.25, "floating point `-0.25`"},
      {1e20, "floating point `100000000000000000000.0`"},
      {std::numeric_limits<double>::quiet_NaN(), "floating point `NaN`"},
      {-std::numeric_limits<double>::infinity(), "floating point `-inf`"},
  };
  for (const auto& [value, text] : doubles) {
    EXPECT_EQ(describe_double(value), text);
  }
  EXPECT_EQ(describe_string("a\"b\\c\n\t\x1f\x7f/é"),
            "string \"a\\\"b\\\\c\\n\\t\\u{1f}\\u{7f}/é\"");
}

}  // namespace
}  // namespace store
