/*
 * Seals records with one set of traffic keys and feeds the bytes to a RecordReader that holds the
 * matching opening keys, with no handshake or socket. One test checks that application data comes
 * out whole and in order for several suites and buffer sizes. The other breaks one rule per case
 * and expects a protocol error that names it. Both read through the same loop, which gathers the
 * plaintext until an error, the peer's close or a call without progress.
 */
#include "platform/p2p/tls/record_layer.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace p2p::tls {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kAlert = 21;
constexpr std::uint8_t kHandshake = 22;
constexpr std::uint8_t kApplicationData = 23;

// The secret depends on the suite alone, so a kSeal call and a kOpen call give keys that match.
// Its length is that of the suite's hash: 48 bytes for SHA-384, 32 for SHA-256.
TrafficKeys keys_for(TrafficKeys::Use use, CipherSuite suite = CipherSuite::kAes128GcmSha256) {
  Bytes secret(suite == CipherSuite::kAes256GcmSha384 ? 48 : 32);
  std::iota(secret.begin(), secret.end(), std::uint8_t{7});
  return TrafficKeys::derive(suite, TrafficSecret(secret), use).value();
}

// Byte i is i * 31 + seed modulo 256, so seed 3 gives 3, 34, 65. Different seeds make lost,
// repeated or swapped records show up in a comparison.
Bytes pattern(std::size_t size, std::size_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  }
  return bytes;
}

// Records as a peer may send them; content is the record's plaintext before its content type.
struct Record {
  // Passed to `seal`, which puts it behind the content. With 0 a case can lay out its own type
  // byte and padding inside `content`.
  std::uint8_t type;
  Bytes content;
};

// Reads `wire` with buffers of `buffer_size` until the reader makes no progress.
struct Reading {
  Bytes data;
  Result<RecordReader::Progress> last;
  bool key_update_requested = false;
};
Reading read_all(RecordReader& reader, const Bytes& wire, std::size_t buffer_size) {
  Reading reading{{}, RecordReader::Progress{}};
  std::size_t consumed = 0;
  Bytes buffer(buffer_size);
  for (;;) {
    reading.last = reader.read(std::span(wire).subspan(consumed), buffer);
    if (!reading.last) {
      return reading;
    }
    consumed += reading.last->consumed;
    // Accumulated, because the next call overwrites `last` and the request with it.
    reading.key_update_requested |= reading.last->key_update_requested;
    reading.data.insert(reading.data.end(), buffer.begin(),
                        buffer.begin() + static_cast<std::ptrdiff_t>(reading.last->delivered));
    // A record may be consumed without delivering anything, an empty one for example, so the loop
    // gives up only when both counts are zero.
    if (reading.last->peer_closed ||
        (reading.last->consumed == 0 && reading.last->delivered == 0)) {
      return reading;
    }
  }
}

// Application data in records of every size and padding, around the messages a reader acts on
// or passes over: a session ticket split across two records, a key update the peer wants
// answered (the records after it are sealed with the next keys), a warning alert, and the
// closing alert, after which nothing more is read. Each buffer size splits records differently.
TEST(RecordLayer, ReaderDeliversApplicationDataInOrderWhateverTheBuffer) {
  // A type byte, a three-byte length of 6 and six bytes of body. The split after three bytes falls
  // inside the header, so the length is not known until the second part arrives.
  const Bytes ticket = {4, 0, 0, 6, 1, 2, 3, 4, 5, 6};
  std::vector<Record> records = {
      {kApplicationData, pattern(16 * 1024, 1)},
      {kApplicationData, {}},
      {kHandshake, Bytes(ticket.begin(), ticket.begin() + 3)},
      {kApplicationData, pattern(1, 2)},
      {kHandshake, Bytes(ticket.begin() + 3, ticket.end())},
      // Padding: the content type is the last byte that is not zero.
      {0,
       [] {
         // 300 bytes of data, the real type and 40 zeros. The type 0 that `seal` adds is one more
         // zero of padding, and the reader must deliver just the 300.
         Bytes padded = pattern(300, 3);
         padded.push_back(kApplicationData);
         padded.resize(padded.size() + 40, 0);
         return padded;
       }()},
      {kHandshake, {24, 0, 0, 1, 1}},
      {kApplicationData, pattern(5000, 4)},
      {kAlert, {1, 90}},
      {kApplicationData, pattern(16 * 1024 - 1, 5)},
      {kAlert, {1, 0}},
      {kApplicationData, pattern(10, 6)},
  };
  for (const auto suite : {CipherSuite::kAes128GcmSha256, CipherSuite::kAes256GcmSha384,
                           CipherSuite::kChacha20Poly1305Sha256}) {
    auto sealer = keys_for(TrafficKeys::Use::kSeal, suite);
    Bytes wire;
    Bytes expected;
    bool closed = false;
    for (const auto& record : records) {
      ASSERT_TRUE(sealer.seal(record.type, record.content, wire));
      // The sealer moves to its next keys right behind the key update, so later records open only
      // if the reader switches at the same point.
      if (record.type == kHandshake && record.content.front() == 24) {
        ASSERT_TRUE(sealer.update());
      }
      if (!closed && (record.type == kApplicationData || record.type == 0)) {
        const auto data =
            record.type == 0 ? std::span(record.content).first(300) : std::span(record.content);
        expected.insert(expected.end(), data.begin(), data.end());
      }
      // Set by the alert {1, 0} but not by the warning {1, 90}. The ten bytes sealed afterwards
      // are on the wire yet not in `expected`.
      closed |= record.type == kAlert && record.content[1] == 0;
    }
    // From one byte at a time to a buffer larger than all 38,068 expected bytes.
    for (const std::size_t buffer_size : {1uz, 100uz, 16 * 1024uz, 70'000uz}) {
      SCOPED_TRACE(::testing::Message()
                   << "suite " << static_cast<int>(suite) << ", buffer " << buffer_size);
      RecordReader reader(keys_for(TrafficKeys::Use::kOpen, suite));
      const auto reading = read_all(reader, wire, buffer_size);
      ASSERT_TRUE(reading.last) << reading.last.error().text;
      EXPECT_TRUE(reading.last->peer_closed);
      EXPECT_TRUE(reading.key_update_requested);
      EXPECT_EQ(reading.data, expected);
    }
  }
}

TEST(RecordLayer, ReaderFailsTheSessionOnWhatBreaksTheRules) {
  const Bytes hello = pattern(100, 9);
  // The sizes add up as content, one type byte and a 16-byte tag. 16,384 + 241 + 1 + 16 is 16,642,
  // above the 16,640 that TLS 1.3 allows. With 16,385 bytes of content the body is 16,402, which
  // is allowed, so the content limit has to refuse it. The last case's length bytes 1, 0, 1 mean
  // 65,537.
  const struct {
    const char* name;
    std::vector<Record> records;
    std::function<void(Bytes&)> change;  // applied to the sealed wire
    std::string_view detail;
  } cases[] = {
      {"a changed byte",
       {{kApplicationData, hello}},
       [](Bytes& w) { w[20] ^= 1; },
       "does not authenticate"},
      {"a record type other than application data",
       {{kApplicationData, hello}},
       [](Bytes& w) { w[0] = kHandshake; },
       "a record of type 22"},
      {"a body longer than TLS allows",
       {{kApplicationData, pattern(16 * 1024 + 241, 1)}},
       {},
       "a record body of 16642 bytes"},
      {"a body too short for its tag",
       {{kApplicationData, hello}},
       [](Bytes& w) {
         // A bare header that announces 16 bytes, with no body behind it: the length alone must be
         // enough to refuse. A tag of 16 bytes would leave no room for a content type.
         w = {23, 3, 3, 0, 16};
       },
       "a record body of 16 bytes"},
      {"more than 16 KiB of content",
       {{kApplicationData, pattern(16 * 1024 + 1, 1)}},
       {},
       "more than 16 KiB"},
      {"a record without a content type", {{0, Bytes(20, 0)}}, {}, "without a content type"},
      {"a fatal alert", {{kAlert, {2, 40}}}, {}, "the peer sent alert 40"},
      {"an alert of one byte", {{kAlert, {1}}}, {}, "a malformed alert"},
      {"a change_cipher_spec", {{20, {1}}}, {}, "change_cipher_spec"},
      {"a certificate request", {{kHandshake, {13, 0, 0, 0}}}, {}, "handshake message 13"},
      {"a key update asking for too much",
       {{kHandshake, {24, 0, 0, 1, 2}}},
       {},
       "a malformed key update"},
      {"a key update with a message behind it in its record",
       {{kHandshake, {24, 0, 0, 1, 0, 4, 0}}},
       {},
       "does not end its record"},
      {"a handshake message too long to gather",
       {{kHandshake, {4, 1, 0, 1}}},
       {},
       "a handshake message of 65537 bytes"},
  };
  for (const auto& c : cases) {
    auto sealer = keys_for(TrafficKeys::Use::kSeal);
    Bytes wire;
    for (const auto& record : c.records) {
      ASSERT_TRUE(sealer.seal(record.type, record.content, wire)) << c.name;
    }
    // Cases that are wrong as sealed have no change, and calling an empty std::function would
    // throw.
    if (c.change) {
      c.change(wire);
    }
    RecordReader reader(keys_for(TrafficKeys::Use::kOpen));
    const auto reading = read_all(reader, wire, 64 * 1024);
    ASSERT_FALSE(reading.last) << c.name;
    EXPECT_EQ(reading.last.error().kind, ErrorKind::kProtocol) << c.name;
    EXPECT_NE(reading.last.error().text.find(c.detail), std::string::npos)
        << c.name << ": " << reading.last.error().text;
    EXPECT_TRUE(reading.data.empty()) << c.name;
  }
}

}  // namespace
}  // namespace p2p::tls
