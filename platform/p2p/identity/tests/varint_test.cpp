#include "platform/p2p/identity/varint.hpp"

#include <gtest/gtest.h>

namespace p2p {
namespace {

TEST(Varint, RoundTripsAndRefusesMalformed) {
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

}  // namespace
}  // namespace p2p
