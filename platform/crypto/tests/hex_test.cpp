/*
 * Checks the hex codec in both directions: the exact text written, the digits accepted in either
 * case, and the error given for malformed input. The last test tries each byte value in both digit
 * places through hex_decode_to, which writes into a buffer of the caller's.
 */
#include "platform/crypto/hex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>

namespace crypto {
namespace {

TEST(Hex, EncodesLowercaseHighNibbleFirst) {
  EXPECT_EQ(hex_encode(Bytes{}), "");
  EXPECT_EQ(hex_encode(Bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c}), "000fa0ff5c");
}

TEST(Hex, DecodesEitherCaseBackToTheSameBytes) {
  for (std::string_view text : {"000fa0ff5c", "000FA0FF5C", "000fA0Ff5C"}) {
    auto bytes = hex_decode(text);
    ASSERT_TRUE(bytes) << text;
    EXPECT_EQ(*bytes, (Bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c})) << text;
  }
  EXPECT_EQ(hex_decode(""), Bytes{});
}

TEST(Hex, RefusesMalformedText) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The length is judged before the digits: "00 1" has four characters and fails on its space,
  // while "00 11" has five and fails as odd.
  for (const Case& c : {
           Case{"abc", errors::kHexOddLength},
           Case{"0", errors::kHexOddLength},
           Case{"0g", errors::kHexBadDigit},
           Case{"0x00", errors::kHexBadDigit},  // a prefix is the caller's to strip
           Case{"00 1", errors::kHexBadDigit},
           Case{"00 11", errors::kHexOddLength},
           Case{"00\xc3\xa9", errors::kHexBadDigit},
       }) {
    auto bytes = hex_decode(c.text);
    ASSERT_FALSE(bytes) << c.text;
    EXPECT_EQ(bytes.error(), invalid_input(c.error)) << c.text;
  }
}

// Every byte value in either place of a pair, against the digits as the C library reads them.
TEST(Hex, TakesExactlyTheHexadecimalDigits) {
  for (int c = 0; c < 256; ++c) {
    const bool digit = std::isxdigit(c) != 0;
    for (std::size_t place : {std::size_t{0}, std::size_t{1}}) {
      std::string text = "7e";
      text[place] = static_cast<char>(c);
      std::array<std::uint8_t, 1> out{};
      const auto decoded = hex_decode_to(text, out);
      ASSERT_EQ(decoded.has_value(), digit) << c << " at " << place;
      // std::stoul also reads text such as "+e", so it serves as a reference only once both
      // characters are known to be digits.
      if (digit) {
        EXPECT_EQ(out[0], std::stoul(text, nullptr, 16)) << c << " at " << place;
      }
    }
  }
}

}  // namespace
}  // namespace crypto
