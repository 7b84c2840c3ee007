// Where the raw road parts ways with the decoded road, with hand-built BSON: repeated keys, and
// damage in skipped values and in the document bytes. Each test reads the same bytes on both
// roads and compares them; the file is named after the raw readers, the road whose refusals the
// tests mainly drive.
#include "src/store/raw_readers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/errors.hpp"
#include "src/store/tests/fixture.hpp"

namespace store {
namespace {

using namespace store::testing;

TEST(RoadDifferences, RepeatsAndDamage) {
  struct Case {
    const char* name;
    Append value;  // a Header unless said otherwise
    Outcome decoded;
    Outcome raw;
  };
  auto header_with = [](Fields extra) {
    auto fields = header_fields();
    fields.insert(fields.end(), extra.begin(), extra.end());
    return document(fields);
  };
  std::vector<std::uint8_t> identity_peer = {0x00, 0x0a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<Case> cases = {
      {"a field stored twice, both valid", header_with({{"hash", text("h2")}}), std::nullopt,
       "duplicate field `hash`"},
      {"a field stored twice, the second of a wrong type", header_with({{"hash", int32(1)}}),
       "invalid type: integer `1`, expected a string", "duplicate field `hash`"},
      {"a nested field stored twice", header_with({{"signature", document(sign_fields())}}),
       std::nullopt, "duplicate field `signature`"},
      {"an unknown key stored twice", header_with({{"x", int32(1)}, {"x", int32(2)}}), std::nullopt,
       std::nullopt},
      {"damaged text under an unknown key", header_with({{"x", bad_utf8_text()}}),
       std::string(kInvalidUtf8), std::string(kInvalidUtf8)},
      {"damaged text in a field", document(with(header_fields(), "merkel", bad_utf8_text())),
       std::string(kInvalidUtf8), std::string(kInvalidUtf8)},
      {"damaged item beyond the last field", array([] {
         auto items = values_of(header_fields());
         items.push_back(bad_utf8_text());
         return items;
       }()),
       std::string(kInvalidUtf8), std::nullopt},
      {"an ObjectId holding a peer id's bytes",
       document(with(header_fields(), "validator", object_id(identity_peer))),
       "invalid type: map, expected valid peer id", "invalid type: map, expected valid peer id"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_of(read_on<records::Header>(Road::kDecoded, wrap(c.value))), c.decoded)
        << c.name << " on the decoded road";
    EXPECT_EQ(outcome_of(read_on<records::Header>(Road::kRaw, wrap(c.value))), c.raw)
        << c.name << " on the raw road";
  }
}

TEST(RoadDifferences, DecodedKeepsTheFirstPlaceAndTheLastValue) {
  const auto doc = build({{"hash", text("first")},
                          {"data", document(trx_data_fields())},
                          {"hash", text("last")},
                          {"sign", document(sign_fields())},
                          {"date", text("")}});
  auto decoded = decode_document(doc.bytes());
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->entries.size(), 4u);
  EXPECT_EQ(decoded->entries[0].key, "hash");
  EXPECT_EQ(decoded->entries[0].value.bytes, "last");
  EXPECT_EQ(read_transaction_bytes(doc.bytes()).error().message, "duplicate field `hash`");

  // A decoded value built by hand can hold a key twice; the reader refuses it.
  Value twice = *decoded;
  twice.entries.push_back(twice.entries[0]);
  EXPECT_EQ(read_transaction_document(std::move(twice)).error().message, "duplicate field `hash`");
  EXPECT_EQ(read_transaction_document(std::move(*decoded))->hash, "last");

  // A key counts as met whatever its value: a second `peerid` after a Null is a duplicate too.
  auto relay = *decode_document(build(relay_fields()).bytes());
  Value null_peer;
  relay.entries.insert(relay.entries.begin(), Entry{"peerid", null_peer});
  EXPECT_EQ(read_relay_document(std::move(relay)).error().message, "duplicate field `peerid`");
}

TEST(RoadDifferences, DamagedDocumentBytesAreRefused) {
  auto doc = build(block_fields());
  std::vector<std::uint8_t> bytes(doc.bytes().begin(), doc.bytes().end());
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},
      {"truncated", {bytes.begin(), bytes.end() - 1}},
      {"length larger than the bytes",
       [&] {
         auto b = bytes;
         b[0] = static_cast<std::uint8_t>(b[0] + 1);
         b.push_back(0);
         return b;
       }()},
      {"unknown element type",
       [&] {
         auto b = bytes;
         b[4] = 0x42;
         return b;
       }()},
  };
  for (const auto& [name, damaged] : cases) {
    EXPECT_EQ(read_block_bytes(damaged).error().kind, ReadErrorKind::kMalformed) << name;
    EXPECT_EQ(decode_document(damaged).error().kind, ReadErrorKind::kMalformed) << name;
  }
}

}  // namespace
}  // namespace store
