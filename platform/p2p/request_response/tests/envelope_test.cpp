// The CBOR envelope: hand-written bytes that must decode and bytes that must be refused, and the
// stream reader's size limit.

#include <gtest/gtest.h>

#include "platform/p2p/request_response/stream_reader.hpp"

namespace p2p::request_response {
namespace {

// Checks the envelope codec in both directions: exact bytes out of encode_envelope, then tables of
// inputs that decode_envelope must accept or refuse with a given reason. The inputs are built by
// joining small byte pieces, so each CBOR header stays visible beside the text it measures. Two
// parameterised suites run one decode per table row, and a last test feeds an encoded envelope
// through StreamReader in pieces, with a limit that just fits and one that is a byte too small.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

Bytes text(std::string_view s) {
  return {s.begin(), s.end()};
}

// The leading 0x63 is the CBOR header for a text of three bytes, so these constants are whole
// encoded keys. Cases that need a different header in front of the same letters spell the key out
// with text("req") instead.
const Bytes kReqKey = {0x63, 'r', 'e', 'q'};
const Bytes kResKey = {0x63, 'r', 'e', 's'};

// Each length must use the shortest header that holds it. The handshake JSON is 25 bytes, too long
// for the header byte itself, so it gets 0x78 0x19; the four bytes of "ok" with its quotes fit in
// 0x64; 300 is 0x012C and needs the two-byte form 0x79.
TEST(Envelope, EncodesTheHandshakeRequestExactly) {
  const std::string json = R"({"Handshake":"handshake"})";
  EXPECT_EQ(encode_envelope(EnvelopeKind::kRequest, json),
            cat({{0xA1}, kReqKey, {0x78, 0x19}, text(json)}));
  EXPECT_EQ(encode_envelope(EnvelopeKind::kResponse, "\"ok\""),
            cat({{0xA1}, kResKey, {0x64}, text("\"ok\"")}));
  const std::string long_text(300, 'x');
  EXPECT_EQ(encode_envelope(EnvelopeKind::kResponse, long_text),
            cat({{0xA1}, kResKey, {0x79, 0x01, 0x2C}, text(long_text)}));
}

struct ValidCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores and
  // must be unique within its table.
  const char* name;
  EnvelopeKind kind;
  Bytes bytes;
  std::string json;
};

class Valid : public ::testing::TestWithParam<ValidCase> {};

TEST_P(Valid, Decodes) {
  auto json = decode_envelope(GetParam().kind, GetParam().bytes);
  ASSERT_TRUE(json.has_value()) << json.error().text;
  EXPECT_EQ(*json, GetParam().json);
}

// Decoding is more lenient than encoding: a map count and key length written in longer forms than
// needed (0xB8 0x01, 0x7A 0 0 0 3) still pass. The text is not parsed as JSON either, so an empty
// reply decodes to an empty string. Lengths count bytes, not characters: two quotes, a two-byte
// and a three-byte character make seven, hence 0x67.
INSTANTIATE_TEST_SUITE_P(
    Envelope, Valid,
    ::testing::Values(
        ValidCase{"short_request", EnvelopeKind::kRequest,
                  cat({{0xA1}, kReqKey, {0x62}, text("{}")}), "{}"},
        ValidCase{"empty_reply", EnvelopeKind::kResponse, cat({{0xA1}, kResKey, {0x60}}), ""},
        ValidCase{"one_byte_length", EnvelopeKind::kResponse,
                  cat({{0xA1}, kResKey, {0x78, 0x18}, Bytes(24, 'a')}), std::string(24, 'a')},
        ValidCase{"longer_length_form_than_needed", EnvelopeKind::kRequest,
                  cat({{0xB8, 0x01}, {0x7A, 0, 0, 0, 3}, text("req"), {0x61}, text("1")}), "1"},
        ValidCase{"multibyte_utf8", EnvelopeKind::kResponse,
                  cat({{0xA1}, kResKey, {0x67}, text("\"\xC3\xA9\xE2\x82\xAC\"")}),
                  "\"\xC3\xA9\xE2\x82\xAC\""}),
    [](const auto& test) { return std::string(test.param.name); });

struct InvalidCase {
  const char* name;
  EnvelopeKind kind;
  Bytes bytes;
  std::string_view text;
};

class Invalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(Invalid, IsRefusedWithItsReason) {
  auto json = decode_envelope(GetParam().kind, GetParam().bytes);
  // Stops here on an unexpected success, because error() below needs a failed result; the message
  // shows the text that was wrongly accepted.
  ASSERT_FALSE(json.has_value()) << *json;
  EXPECT_EQ(json.error().kind, ErrorKind::kMalformed);
  EXPECT_EQ(json.error().text, GetParam().text);
}

constexpr auto kReq = EnvelopeKind::kRequest;
constexpr auto kRes = EnvelopeKind::kResponse;

// Each input has one defect, so the expected reason also fixes which check catches it. The value
// 0x65 promises five bytes where two follow, and 0x79 0x01 ends inside the length itself; both are
// truncation. The huge length is the largest 64-bit number, so adding it to a read position would
// wrap around; it too must come out as truncated.
INSTANTIATE_TEST_SUITE_P(
    Envelope, Invalid,
    ::testing::Values(
        InvalidCase{"empty", kReq, {}, errors::kEmpty},
        InvalidCase{"bare_text", kReq, cat({{0x62}, text("{}")}), errors::kNotSingleEntryMap},
        InvalidCase{"array", kReq, {0x81, 0x60}, errors::kNotSingleEntryMap},
        InvalidCase{"empty_map", kReq, {0xA0}, errors::kNotSingleEntryMap},
        InvalidCase{"two_entries", kReq, cat({{0xA2}, kReqKey, {0x60}, kReqKey, {0x60}}),
                    errors::kNotSingleEntryMap},
        InvalidCase{"indefinite_map", kReq, cat({{0xBF}, kReqKey, {0x60, 0xFF}}),
                    errors::kIndefiniteLength},
        InvalidCase{"reserved_info", kReq, {0xBC}, errors::kReservedInfo},
        InvalidCase{"key_as_bytes", kReq, cat({{0xA1, 0x43}, text("req"), {0x60}}),
                    errors::kKeyNotText},
        InvalidCase{"reply_key_on_request", kReq, cat({{0xA1}, kResKey, {0x60}}),
                    errors::kWrongKey},
        InvalidCase{"request_key_on_reply", kRes, cat({{0xA1}, kReqKey, {0x60}}),
                    errors::kWrongKey},
        InvalidCase{"key_in_capitals", kReq, cat({{0xA1, 0x63}, text("REQ"), {0x60}}),
                    errors::kWrongKey},
        InvalidCase{"value_as_bytes", kReq, cat({{0xA1}, kReqKey, {0x42}, text("{}")}),
                    errors::kValueNotText},
        InvalidCase{"value_as_integer", kReq, cat({{0xA1}, kReqKey, {0x01}}),
                    errors::kValueNotText},
        InvalidCase{"value_as_null", kRes, cat({{0xA1}, kResKey, {0xF6}}), errors::kValueNotText},
        InvalidCase{"indefinite_text", kReq, cat({{0xA1}, kReqKey, {0x7F, 0x60, 0xFF}}),
                    errors::kIndefiniteLength},
        InvalidCase{"value_cut_short", kReq, cat({{0xA1}, kReqKey, {0x65}, text("{}")}),
                    errors::kTruncated},
        InvalidCase{"length_cut_short", kReq, cat({{0xA1}, kReqKey, {0x79, 0x01}}),
                    errors::kTruncated},
        InvalidCase{"no_value", kReq, cat({{0xA1}, kReqKey}), errors::kTruncated},
        InvalidCase{"trailing_byte", kReq, cat({{0xA1}, kReqKey, {0x60, 0x00}}),
                    errors::kTrailingBytes},
        InvalidCase{"overlong_utf8", kReq, cat({{0xA1}, kReqKey, {0x62, 0xC0, 0x80}}),
                    errors::kInvalidUtf8},
        InvalidCase{"surrogate_utf8", kReq, cat({{0xA1}, kReqKey, {0x63, 0xED, 0xA0, 0x80}}),
                    errors::kInvalidUtf8},
        InvalidCase{"cut_utf8", kRes, cat({{0xA1}, kResKey, {0x61, 0xE2}}), errors::kInvalidUtf8},
        InvalidCase{"huge_length", kReq,
                    cat({{0xA1}, kReqKey, {0x7B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
                    errors::kTruncated}),
    [](const auto& test) { return std::string(test.param.name); });

// The envelope for "{}" is eight bytes: map header, four for the key, one text header and two of
// text. The first chunk ends after the key's header, so the reader has to join chunks before
// decoding. A limit of eight accepts all of it, while seven is refused already in on_data, without
// waiting for the end of the stream.
TEST(StreamReader, ReadsToTheEndWithinItsLimit) {
  const Bytes envelope = encode_envelope(EnvelopeKind::kRequest, "{}");
  StreamReader exact(EnvelopeKind::kRequest, envelope.size());
  ASSERT_TRUE(exact.on_data(std::span(envelope).first(2)).has_value());
  ASSERT_TRUE(exact.on_data(std::span(envelope).subspan(2)).has_value());
  EXPECT_EQ(exact.on_end(), "{}");

  StreamReader tight(EnvelopeKind::kRequest, envelope.size() - 1);
  auto refused = tight.on_data(envelope);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::kTooLarge);
  EXPECT_EQ(refused.error().text, errors::kRequestTooLarge);
}

}  // namespace
}  // namespace p2p::request_response
