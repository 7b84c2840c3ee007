// The 12-byte frame header: exact bytes both ways, and refusal of what this version does not
// speak.

#include "platform/p2p/yamux/frame_header.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace p2p::yamux {
namespace {

using Raw = std::array<std::uint8_t, kHeaderLength>;

TEST(FrameHeader, EncodesBigEndianFieldsBothWays) {
  struct Case {
    FrameHeader header;
    Raw bytes;
  };
  // Flags fill bytes 2 and 3: kAck (2) with kFin (4) gives 0, 6. The length 0x40000 becomes 0, 4,
  // 0, 0. The last row sets flag bit 0x8000 to show that decoding keeps the flags as they came,
  // neither masking nor refusing that bit.
  const Case cases[] = {
      {{FrameType::kData, flags::kSyn, 1, 5}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5}},
      {{FrameType::kWindowUpdate, flags::kAck | flags::kFin, 0x01020304, 0x40000},
       {0, 1, 0, 6, 1, 2, 3, 4, 0, 4, 0, 0}},
      {{FrameType::kPing, flags::kAck, 0, 0xfffffffe},
       {0, 2, 0, 2, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xfe}},
      {{FrameType::kGoAway, 0, 0, 1}, {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {{FrameType::kData, 0x8001, 7, 0}, {0, 0, 0x80, 0x01, 0, 0, 0, 7, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_header(c.header), c.bytes);
    auto decoded = decode_header(c.bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c.header);
  }
}

TEST(FrameHeader, RefusesUnknownVersionAndType) {
  struct Case {
    Raw bytes;
    std::string_view error;
  };
  // Byte 0 is the version and byte 1 the type. Types 0 to 3 decode, so 4 is the first value past
  // the known ones and 0xff the largest a byte can hold.
  const Case cases[] = {
      {{1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, errors::kUnknownVersion},
      {{0, 4, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, errors::kUnknownType},
      {{0, 0xff, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, errors::kUnknownType},
  };
  for (const Case& c : cases) {
    auto decoded = decode_header(c.bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text, c.error);
  }
}

}  // namespace
}  // namespace p2p::yamux
