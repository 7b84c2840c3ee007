/*
 * Tests the varint codec from both sides. Values around the points where the encoding grows must
 * survive a round trip, and faulty byte strings must give the right failure status. That status
 * separates input that may still be completed from input that never can be.
 */
#include "platform/p2p/identity/varint.hpp"

#include <gtest/gtest.h>

namespace p2p {
namespace {

TEST(Varint, RoundTripsAndRefusesMalformed) {
  // 127 is the last one-byte value and 128 the first of two bytes; 16384 is the first that needs
  // three, and the last value fills all nine.
  for (std::uint64_t value : {0ull, 1ull, 127ull, 128ull, 300ull, 16384ull, (1ull << 63) - 1}) {
    std::vector<std::uint8_t> bytes;
    append_varint(bytes, value);
    auto decoded = decode_varint(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->value, value);
    EXPECT_EQ(decoded->length, bytes.size());
  }
  struct Case {
    std::vector<std::uint8_t> bytes;
    VarintStatus status;
  };
  const Case cases[] = {
      {{}, VarintStatus::kIncomplete},
      {{0x80, 0x80}, VarintStatus::kIncomplete},
      {{0x81, 0x00}, VarintStatus::kMalformed},  // needless trailing zero
      {std::vector<std::uint8_t>(10, 0xff), VarintStatus::kMalformed},
  };
  for (const auto& c : cases) {
    VarintStatus status{};
    EXPECT_FALSE(decode_varint(c.bytes, &status).has_value());
    EXPECT_EQ(status, c.status);
  }
}

// The longest varint is 9 bytes: a 10th byte is refused whatever its bits, so no value ever
// needs more than 63 bits and none wraps around 64.
TEST(Varint, RefusesEverythingPastTheNinthByte) {
  // Builds `count` copies of one byte followed by `tail`, so a case can place its final byte at an
  // exact position.
  auto repeat = [](std::size_t count, std::uint8_t byte, std::initializer_list<std::uint8_t> tail) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count + tail.size());
    for (std::size_t i = 0; i < count; ++i) {
      bytes.push_back(byte);
    }
    for (const std::uint8_t last : tail) {
      bytes.push_back(last);
    }
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint64_t> value;  // none: refused with `status`
    VarintStatus status = VarintStatus::kMalformed;
  };
  const Case cases[] = {
      {"largest value, 9 bytes", repeat(8, 0xff, {0x7f}), kMaxVarintValue},
      {"largest value, then more input", repeat(8, 0xff, {0x7f, 0x05}), kMaxVarintValue},
      {"10th byte 0x01 (bit 63)", repeat(9, 0xff, {0x01}), std::nullopt},
      {"10th byte with high bits", repeat(9, 0x80, {0x7e}), std::nullopt},
      {"11 bytes", repeat(10, 0x80, {0x01}), std::nullopt},
      {"9 continuation bytes", repeat(9, 0x80, {}), std::nullopt},
      {"8 continuation bytes", repeat(8, 0x80, {}), std::nullopt, VarintStatus::kIncomplete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at the status that most refusals here do not expect, so a decoder that failed to set
    // it would be noticed.
    VarintStatus status = VarintStatus::kIncomplete;
    const auto decoded = decode_varint(c.bytes, &status);
    if (c.value) {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->value, *c.value);
      // Holds for every accepted case, as each is nine bytes long. The one with an extra 0x05
      // shows that bytes after the varint are left unread.
      EXPECT_EQ(decoded->length, kMaxVarintBytes);
    } else {
      EXPECT_FALSE(decoded.has_value()) << decoded->value;
      EXPECT_EQ(status, c.status);
    }
  }
  std::vector<std::uint8_t> largest;
  append_varint(largest, kMaxVarintValue);
  EXPECT_EQ(largest.size(), kMaxVarintBytes);
}

}  // namespace
}  // namespace p2p
