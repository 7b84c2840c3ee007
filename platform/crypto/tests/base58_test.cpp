#include "platform/crypto/base58.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/crypto/hex.hpp"

namespace crypto {
namespace {

// Vectors shared by Bitcoin-alphabet implementations; leading zero bytes become '1's.
TEST(Base58, EncodesAndDecodesKnownVectors) {
  struct Case {
    std::string_view hex;
    std::string_view text;
  };
  for (const Case& c : {
           Case{"", ""},
           Case{"61", "2g"},
           Case{"626262", "a3gV"},
           Case{"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
           Case{"00eb15231dfceb60925886b67d065299925915aeb172c06647",
                "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
           Case{"bf4f89001e670274dd", "3SEo3LWLoPntC"},
           Case{"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
           Case{"00000000000000000000", "1111111111"},
           Case{"0000ff", "115Q"},
       }) {
    Bytes bytes = *hex_decode(c.hex);
    EXPECT_EQ(base58_encode(bytes), c.text) << c.hex;
    auto decoded = base58_decode(c.text);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(*decoded, bytes) << c.text;
  }
}

TEST(Base58, RefusesCharactersOutsideTheAlphabet) {
  for (std::string_view text : {"0", "O1", "1I", "abl", "2g ", " 2g", "2g\n", "\xc3\xa9"}) {
    auto decoded = base58_decode(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error(), invalid_input(errors::kBase58BadCharacter)) << text;
  }
}

// Readers refuse texts over this length before decoding: it must be the longest text of that many
// bytes, neither shorter (valid texts refused) nor much longer (slow texts decoded).
TEST(Base58, MaxTextSizeIsTheLengthOfTheLargestValue) {
  for (std::size_t count = 0; count <= 100; ++count) {
    EXPECT_EQ(base58_encode(Bytes(count, 0xff)).size(), base58_max_text_size(count)) << count;
    EXPECT_LE(base58_encode(Bytes(count, 0x00)).size(), base58_max_text_size(count)) << count;
  }
}

// The fixed-width forms against the general loops at every width they take, for values whose
// limbs carry and borrow at every position: all zero, all 0xff, leading zeros before 0xff, and
// a counting pattern.
TEST(Base58, FixedWidthFormsMatchTheGeneralLoops) {
  const auto patterns = [](std::size_t size) {
    std::vector<Bytes> values{Bytes(size, 0x00), Bytes(size, 0xff), Bytes(size, 0xff), Bytes(size)};
    for (std::size_t i = 0; i < size / 2; ++i) values[2][i] = 0;
    for (std::size_t i = 0; i < size; ++i) values[3][i] = static_cast<std::uint8_t>(i * 37 + 1);
    return values;
  };
  for (std::size_t size = 0; size <= base58_fixed_bytes; ++size) {
    for (const Bytes& value : patterns(size)) {
      const std::string general = detail::base58_encode_general(value);
      std::array<char, base58_fixed_text> text{};
      EXPECT_EQ(std::string_view(text.data(), base58_encode_to(value, text)), general) << size;
      if (general.size() > base58_fixed_text) continue;
      std::array<std::uint8_t, base58_fixed_text> bytes{};
      auto decoded = base58_decode_to(general, bytes);
      ASSERT_TRUE(decoded) << general;
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*decoded)),
                *detail::base58_decode_general(general))
          << general;
    }
  }
  // The widest texts the fixed form reads: all '1's, all 'z's.
  for (const char c : {'1', 'z'}) {
    const std::string text(base58_fixed_text, c);
    std::array<std::uint8_t, base58_fixed_text> bytes{};
    auto decoded = base58_decode_to(text, bytes);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*decoded)),
              *detail::base58_decode_general(text));
  }
}

}  // namespace
}  // namespace crypto
