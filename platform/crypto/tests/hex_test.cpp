#include "platform/crypto/hex.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace crypto
