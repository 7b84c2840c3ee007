/*
 * Checks the message codec on exact bytes, on a length that needs a two-byte prefix, and on input
 * that is incomplete or malformed.
 */
#include "platform/p2p/multistream/message.hpp"

#include <gtest/gtest.h>

#include "platform/p2p/identity/varint.hpp"
#include "platform/p2p/multistream/errors.hpp"

namespace p2p::multistream {
namespace {

// Callers write the prefix as a hex escape, which ends at the first character that is not a hex
// digit: "\x07/noise\n" starts with the single byte 7.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(MultistreamMessage, EncodesLengthTextAndNewline) {
  EXPECT_EQ(encode_message("/noise"), bytes("\x07/noise\n"));
  auto long_id = std::string(200, 'p');
  auto encoded = encode_message(long_id);
  // 200 characters and the newline make 201: the low seven bits, 0x49, with the continuation bit
  // give 0xc9, and the remaining bit gives 0x01.
  EXPECT_EQ(encoded[0], 0xc9);  // 201 as a two-byte varint
  EXPECT_EQ(encoded[1], 0x01);
  auto parsed = parse_message(encoded);
  ASSERT_TRUE(parsed.has_value() && parsed->has_value());
  EXPECT_EQ((*parsed)->text, long_id);
  EXPECT_EQ((*parsed)->consumed, encoded.size());
}

TEST(MultistreamMessage, ParsesIncrementallyAndRefusesMalformed) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    std::optional<std::string_view> error;  // none: needs more bytes
  };
  // Only the prefix for 1025, with no body behind it, so the refusal must come from the length
  // alone.
  std::vector<std::uint8_t> oversized;
  append_varint(oversized, kMaxMessageSize + 1);
  // 0x81 announces another prefix byte that is absent, which is incomplete. 0x83 0x00 spells 3 in
  // two bytes where one would do, which is malformed.
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"half a prefix", {0x81}, std::nullopt},
      {"prefix without body", bytes("\x07/noi"), std::nullopt},
      {"zero length", {0x00}, multistream_errors::kNoNewline},
      {"no newline", bytes("\x03na!"), multistream_errors::kNoNewline},
      {"over 1024 bytes", oversized, multistream_errors::kTooLong},
      {"non-minimal prefix", {0x83, 0x00}, multistream_errors::kBadLength},
      {"ten-byte prefix", std::vector<std::uint8_t>(10, 0xff), multistream_errors::kBadLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_message(c.input);
    if (c.error) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().kind, ErrorKind::kProtocol);
      EXPECT_EQ(parsed.error().text, *c.error);
    } else {
      ASSERT_TRUE(parsed.has_value());
      // A successful result around an empty optional is how the parser asks for more bytes.
      EXPECT_FALSE(parsed->has_value());
    }
  }
}

}  // namespace
}  // namespace p2p::multistream
