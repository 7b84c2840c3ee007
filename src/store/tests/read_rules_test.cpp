// The reading rules on both roads, with hand-built BSON: what a record accepts at a record
// position, its map and array forms, the value rules of every field kind, and where the raw road
// and the decoded road part ways.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "src/records/value_forms_json.hpp"
#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/errors.hpp"
#include "src/store/field_ids.hpp"
#include "src/store/raw_readers.hpp"
#include "src/store/tests/fixture.hpp"
#include "src/store/utf8.hpp"

namespace store {
namespace {

using namespace store::testing;

// What a read gave: the message of its refusal, or nothing for success.
using Outcome = std::optional<std::string>;

// Reduces a read to what the tables compare: success becomes an empty Outcome and the record
// itself is dropped, while a refusal keeps its message and loses its kind. Tests that care about
// the record's contents or the error kind must therefore look at the read_on result directly.
template <class Record>
Outcome outcome_of(const std::expected<Record, ReadError>& read) {
  if (read) {
    return std::nullopt;
  }
  return read.error().message;
}

// One row for each record type, so that the same cases can run over all of them. The entries of
// valid must stand in declaration order, because the array form is built from their values by
// position and the absence cases expect the earliest missing field to be named. The type_text and
// length_text end the wrong-type and short-array messages, and first_field is what an empty map is
// reported to lack.
struct RecordKind {
  std::string name;
  std::string type_text;
  std::string length_text;
  std::string first_field;
  Fields valid;
  bool has_raw_road;
  std::function<Outcome(Road, const Bson&)> read;
};

// Hides the record type behind one signature so that rows for different records fit in one vector.
// The lambda captures nothing; the type is fixed when the template is instantiated, and the road
// is chosen at each call.
template <class Record>
std::function<Outcome(Road, const Bson&)> reader() {
  return [](Road road, const Bson& doc) { return outcome_of(read_on<Record>(road, doc)); };
}

// Builds the table afresh on each call. The element count in a length text has to agree with the
// number of entries in the valid fields: the array tests drop one value and expect the remaining
// count next to this text, as in length 1 against a Body with 2 elements. Relay, Validator and
// Person are marked as having no raw road.
std::vector<RecordKind> record_kinds() {
  return {
      {"Block", "struct Block", "struct Block with 2 elements", "header", block_fields(), true,
       reader<records::Block>()},
      {"Header", "struct Header", "struct Header with 8 elements", "number", header_fields(), true,
       reader<records::Header>()},
      {"Body", "struct Body", "struct Body with 2 elements", "coinbase", body_fields(), true,
       reader<records::Body>()},
      {"Coinbase", "struct Coinbase", "struct Coinbase with 4 elements", "hash", coinbase_fields(),
       true, reader<records::Coinbase>()},
      {"CoinbaseData", "struct CoinbaseData", "struct CoinbaseData with 5 elements", "reward",
       coinbase_data_fields(), true, reader<records::CoinbaseData>()},
      {"Transaction", "struct Transaction", "struct Transaction with 4 elements", "hash",
       transaction_fields(), true, reader<records::Transaction>()},
      {"TrxData", "struct TrxData", "struct TrxData with 5 elements", "from", trx_data_fields(),
       true, reader<records::TrxData>()},
      {"Sign", "struct Sign", "struct Sign with 2 elements", "signatgure", sign_fields(), true,
       reader<records::Sign>()},
      {"Relay", "struct Relay", "struct Relay with 3 elements", "wallet", relay_fields(), false,
       reader<records::Relay>()},
      {"Validator", "struct Validator", "struct Validator with 5 elements", "peerid",
       validator_fields(), false, reader<records::Validator>()},
      {"Person", "struct Person", "struct Person with 3 elements", "wallet", person_fields(), false,
       reader<records::Person>()},
  };
}

// Keeps the shared loops from asking for a raw read of a record that has none; such a record is
// exercised on the decoded road alone.
std::vector<Road> roads_of(const RecordKind& kind) {
  if (kind.has_raw_road) {
    return {Road::kDecoded, Road::kRaw};
  }
  return {Road::kDecoded};
}

// Replaces every occurrence from left to right. The pattern must not be empty, since an empty one
// is found at every position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains the pattern
  // is not expanded again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Puts each BSON element type where a record should stand. The outcomes fall into two groups:
// scalars with a plain form of their own are refused by type, while the remaining types get as far
// as the field check and are refused for lacking the record's first field. The value cases further
// down show the same types described as a map where a scalar is wanted.
TEST(RecordPosition, EveryElementTypeHasItsOutcome) {
  struct Case {
    const char* name;
    Append value;
    std::string message;  // {T}: the record's type text, {F}: its first field
  };
  // The binary subtype decides the group: subtype 0 is refused as a byte array, but subtype 4 with
  // the same two bytes is treated like a map without known keys. Null is refused by type here and
  // is not taken as an empty record.
  const std::vector<Case> cases = {
      {"double", real(1.5), "invalid type: floating point `1.5`, expected {T}"},
      {"string", text("x\"y"), "invalid type: string \"x\\\"y\", expected {T}"},
      {"boolean", boolean(true), "invalid type: boolean `true`, expected {T}"},
      {"null", null(), "invalid type: unit value, expected {T}"},
      {"int32", int32(5), "invalid type: integer `5`, expected {T}"},
      {"int64", int64(-5), "invalid type: integer `-5`, expected {T}"},
      {"generic binary", binary(0, {1, 2}), "invalid type: byte array, expected {T}"},
      {"uuid binary", binary(4, {1, 2}), "missing field `{F}`"},
      {"object id", object_id(), "missing field `{F}`"},
      {"date time", date_time(), "missing field `{F}`"},
      {"timestamp", timestamp(), "missing field `{F}`"},
      {"regex", regex(), "missing field `{F}`"},
      {"db pointer", db_pointer(), "missing field `{F}`"},
      {"code", code(), "missing field `{F}`"},
      {"code with scope", code_with_scope(), "missing field `{F}`"},
      {"symbol", symbol(), "missing field `{F}`"},
      {"undefined", undefined(), "missing field `{F}`"},
      {"min key", min_key(), "missing field `{F}`"},
      {"max key", max_key(), "missing field `{F}`"},
      {"decimal128", decimal128(), "missing field `{F}`"},
  };
  for (const auto& kind : record_kinds()) {
    for (const auto& c : cases) {
      // Fills in the placeholders for the current record. For Sign, the null row becomes "invalid
      // type: unit value, expected struct Sign" and the object id row becomes "missing field
      // `signatgure`".
      const auto expected =
          replace_all(replace_all(c.message, "{T}", kind.type_text), "{F}", kind.first_field);
      for (Road road : roads_of(kind)) {
        EXPECT_EQ(kind.read(road, wrap(c.value)), expected)
            << kind.name << " from " << c.name << " on the " << road_name(road) << " road";
      }
    }
  }
}

// Derives its cases from each record's own valid fields, so a new row in record_kinds is covered
// without further work here. Maps are matched by key, in whatever order and with extras ignored;
// arrays are matched by position and may be longer than the record but not shorter.
TEST(MapAndArrayForms, KeysOrderExtrasAbsenceAndLength) {
  for (const auto& kind : record_kinds()) {
    const std::size_t count = kind.valid.size();
    Fields with_extras = kind.valid;
    // The unknown keys stand on both sides of the known ones, so skipping is tried before the
    // first field and after the last. One holds nested arrays and a max key, which a reader must
    // step over whole. The repeated extra must pass on both roads, because only a repeated known
    // field counts as a duplicate.
    with_extras.insert(with_extras.begin(), {"_id", object_id()});
    with_extras.push_back({"extra", document({{"deep", array({array({null()}), max_key()})}})});
    with_extras.push_back({"extra", int32(1)});

    struct Case {
      std::string name;
      Append value;
      Outcome expected;
    };
    std::vector<Case> cases = {
        {"declaration order", document(kind.valid), std::nullopt},
        {"reverse order", document(reversed(kind.valid)), std::nullopt},
        {"_id and unknown keys, one repeated", document(with_extras), std::nullopt},
        {"empty document", document({}), "missing field `" + kind.first_field + "`"},
        {"array form", array(values_of(kind.valid)), std::nullopt},
        {"array with one more item", array([&] {
           auto items = values_of(kind.valid);
           // A surplus item after the last field is ignored, even though an int32 would be refused
           // in many of the fields.
           items.push_back(int32(42));
           return items;
         }()),
         std::nullopt},
        {"array with one item too few", array([&] {
           auto items = values_of(kind.valid);
           // The message gives the number of items found, not the position or name of the missing
           // one: a two-field record with one item left reports length 1.
           items.pop_back();
           return items;
         }()),
         "invalid length " + std::to_string(count - 1) + ", expected " + kind.length_text},
        {"empty array", array({}), "invalid length 0, expected " + kind.length_text},
    };
    // For each field in turn, adds cases where it is absent, misspelled by case, or absent
    // together with its successor.
    for (std::size_t i = 0; i < count; ++i) {
      const auto& key = kind.valid[i].key;
      // A Relay may lack its peerid and still be read, so for this field the absence cases expect
      // success or a complaint about the next field.
      const bool optional = kind.name == "Relay" && key == "peerid";
      cases.push_back({"without " + key, document(without(kind.valid, key)),
                       optional ? Outcome{} : Outcome{"missing field `" + key + "`"}});
      std::string capital = key;
      // Shifts the first letter from lower to upper case, as in hash to Hash (104 - 97 + 65 = 72).
      // This needs field names that begin with an ASCII lower-case letter; another first character
      // would be turned into something unrelated.
      capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
      auto renamed = without(kind.valid, key);
      // The value is still present and valid, only under the capitalised key. Keys are matched by
      // exact case, so the renamed entry is skipped as unknown and the proper field is reported
      // missing.
      renamed.push_back({capital, kind.valid[i].append});
      cases.push_back({"with " + capital + " for " + key, document(renamed),
                       optional ? Outcome{} : Outcome{"missing field `" + key + "`"}});
      // With two neighbours gone, the refusal must name the earlier one: a Header without number
      // and hash reports number. If the earlier one is the optional peerid, its successor is named
      // instead. The last field has no successor, and the check also keeps the index i + 1 within
      // the list.
      if (i + 1 < count) {
        cases.push_back({"without " + key + " and the next",
                         document(without(without(kind.valid, key), kind.valid[i + 1].key)),
                         optional ? Outcome{"missing field `" + kind.valid[i + 1].key + "`"}
                                  : Outcome{"missing field `" + key + "`"}});
      }
    }
    for (const auto& c : cases) {
      for (Road road : roads_of(kind)) {
        EXPECT_EQ(kind.read(road, wrap(c.value)), c.expected)
            << kind.name << ": " << c.name << " on the " << road_name(road) << " road";
      }
    }
  }
}

// The table above only shows that the other forms are accepted; this test shows that they yield an
// equal record. It also pins a few values, so that two equally wrong reads would not pass.
TEST(MapAndArrayForms, OrderAndFormDoNotChangeTheRecord) {
  for (Road road : {Road::kDecoded, Road::kRaw}) {
    const auto in_order = read_on<records::Block>(road, wrap(document(block_fields())));
    // The error is streamed only when the check fails, which is the one case where the result
    // holds an error to read. The assertion also ends the test before the record is dereferenced
    // below.
    ASSERT_TRUE(in_order.has_value()) << in_order.error().message;
    // Mixes the forms: the header is given by position inside a block given by key, and reversing
    // the block's entries then puts the body first. Form and order are thus free at each level
    // separately.
    auto header_as_array = with(block_fields(), "header", array(values_of(header_fields())));
    EXPECT_EQ(read_on<records::Block>(road, wrap(document(reversed(header_as_array)))), in_order);
    EXPECT_EQ(in_order->header.number, 1);
    EXPECT_EQ(records::peer_id_text(in_order->header.validator), kPeer);
    // The trailing zeros are part of the expected text: reading an amount keeps its stored number
    // of decimals and does not shorten it to 1.5.
    EXPECT_EQ(decimal::to_string(in_order->body.coinbase.data.reward.data.value), "1.500000000000");
  }
}

// One row replaces a single field of an otherwise valid record, so a refusal can only come from
// that field's value. The record name is looked up in record_kinds and the field name is a stored
// key, so both must be spelled exactly as they are there.
struct ValueCase {
  const char* record;
  const char* field;
  Append value;
  Outcome expected;  // nothing: read; a text: that refusal
  ReadErrorKind kind = ReadErrorKind::kInvalidType;
};

// A refusal whose message the decimal, SS58 or hexadecimal parser writes: only its kind counts.
constexpr const char* kParserMessage = "<parser>";

// Each row is run on every road its record has, with one expectation for both, so the table also
// holds the two roads to the same rules for a single replaced value.
TEST(ValueRules, EachFieldKindAcceptsAndRefuses) {
  const std::string sig = signature_hex();
  std::string upper_sig = sig;
  // Upper-casing changes only the letters among the hexadecimal digits. The signature must be
  // accepted in either case, although the prefix is accepted as 0x and not as 0X.
  for (auto& c : upper_sig) c = static_cast<char>(std::toupper(c));
  std::string bad_checksum(kAlice);
  // Swaps the last character for a different one that is still in the Base58 alphabet, whatever
  // the address ends in. Length and alphabet stay valid, so the refusal has to come from the
  // checksum.
  bad_checksum.back() = bad_checksum.back() == 'Y' ? 'Z' : 'Y';
  const auto peer_bytes = from_hex(kPeerBytesHex);
  // These two bytes are good text but neither a peer id nor a wallet address. As generic binary
  // they are accepted for a hash, and refused for a validator by value, not by type; with subtype
  // 4 they are not even taken as text.
  const std::vector<std::uint8_t> ab = {'a', 'b'};
  // Integer width does not matter, only range: a salt may be stored as int64, down to -2147483648,
  // but 2147483648 is one past the i32 maximum and refused as a value. Doubles are refused for
  // integers even when whole, like 7.0. Amounts are stricter than other texts and take no generic
  // binary. The word Coinbase is accepted in from but not in to, which needs a wallet address. A
  // null is accepted for a Relay's peerid, but not for a Validator's.
  const std::vector<ValueCase> cases = {
      // signed 64-bit
      {"Header", "number", int32(7), std::nullopt},
      {"Header", "number", int64(-5), std::nullopt},
      {"Header", "number", real(7.0), "invalid type: floating point `7.0`, expected i64"},
      {"Header", "number", text("7"), "invalid type: string \"7\", expected i64"},
      {"Header", "number", date_time(), "invalid type: map, expected i64"},
      {"Validator", "waiting", int32(7), std::nullopt},
      {"Validator", "waiting", real(7.0), "invalid type: floating point `7.0`, expected i64"},
      {"Validator", "waiting", null(), "invalid type: unit value, expected i64"},
      // text
      {"Header", "hash", binary(0, ab), std::nullopt},
      {"Header", "hash", binary(4, ab), "invalid type: map, expected a string"},
      {"Header", "hash", binary(0, {0xff}), "invalid value: byte array, expected a string",
       ReadErrorKind::kInvalidValue},
      {"Header", "hash", object_id(), "invalid type: map, expected a string"},
      {"Header", "date", null(), "invalid type: unit value, expected a string"},
      {"Coinbase", "merkel", int64(1), "invalid type: integer `1`, expected a string"},
      {"Transaction", "date", text(""), std::nullopt},
      {"Relay", "wallet", text("no address at all"), std::nullopt},
      {"Relay", "addr", array({}), "invalid type: sequence, expected a string"},
      {"Validator", "ip", boolean(false), "invalid type: boolean `false`, expected a string"},
      // peer id
      {"Header", "validator", binary(0, peer_bytes), std::nullopt},
      {"Header", "validator", text("not-a-peer"),
       "invalid value: string \"not-a-peer\", expected valid peer id",
       ReadErrorKind::kInvalidValue},
      {"Header", "validator", binary(0, ab), "invalid value: byte array, expected valid peer id",
       ReadErrorKind::kInvalidValue},
      {"Header", "relay", null(), "invalid type: unit value, expected valid peer id"},
      {"Header", "relay", int32(1), "invalid type: integer `1`, expected valid peer id"},
      {"Relay", "peerid", null(), std::nullopt},
      {"Relay", "peerid", text(""), "invalid value: string \"\", expected valid peer id",
       ReadErrorKind::kInvalidValue},
      {"Validator", "peerid", null(), "invalid type: unit value, expected valid peer id"},
      // signature
      {"Sign", "signatgure", text(upper_sig), std::nullopt},
      {"Sign", "signatgure", text("0x" + sig), std::nullopt},
      {"Sign", "signatgure", text("0X" + sig), kParserMessage, ReadErrorKind::kCustom},
      {"Sign", "signatgure", text(sig.substr(2)), kParserMessage, ReadErrorKind::kCustom},
      {"Sign", "signatgure", text(sig.substr(1)), kParserMessage, ReadErrorKind::kCustom},
      {"Sign", "signatgure", text(sig + "ab"), kParserMessage, ReadErrorKind::kCustom},
      {"Sign", "signatgure", text("g" + sig.substr(1)), kParserMessage, ReadErrorKind::kCustom},
      {"Sign", "signatgure", text("0x"), kParserMessage, ReadErrorKind::kCustom},
      {"Sign", "signatgure", int32(1), "invalid type: integer `1`, expected a string"},
      // wallet address
      {"Sign", "key", text(bad_checksum), kParserMessage, ReadErrorKind::kCustom},
      {"TrxData", "to", text("Coinbase"), kParserMessage, ReadErrorKind::kCustom},
      {"TrxData", "from", text("Coinbase"), std::nullopt},
      {"CoinbaseData", "relay_wallet", binary(0, {ab}), kParserMessage, ReadErrorKind::kCustom},
      {"Person", "wallet", text("5Grw"), kParserMessage, ReadErrorKind::kCustom},
      {"Validator", "wallet", null(), "invalid type: unit value, expected a string"},
      // amount
      {"TrxData", "value", text("5"), std::nullopt},
      {"TrxData", "value", int32(5), "invalid type: integer `5`, expected a string"},
      {"TrxData", "value", real(1.5), "invalid type: floating point `1.5`, expected a string"},
      {"TrxData", "fee", int64(1), "invalid type: integer `1`, expected a string"},
      {"TrxData", "fee", decimal128(), "invalid type: map, expected a string"},
      {"TrxData", "fee", binary(0, {'1', '.', '5'}), "invalid type: byte array, expected a string"},
      {"CoinbaseData", "fees", text(""), "Invalid decimal: empty", ReadErrorKind::kCustom},
      {"CoinbaseData", "fees", text("12a"), kParserMessage, ReadErrorKind::kCustom},
      {"CoinbaseData", "fees", text("0"), std::nullopt},
      {"Person", "balance", real(12.5), "invalid type: floating point `12.5`, expected a string"},
      // signed 32-bit
      {"TrxData", "salt", int64(5), std::nullopt},
      {"TrxData", "salt", int64(-2147483648LL), std::nullopt},
      {"TrxData", "salt", int64(2147483648LL), "invalid value: integer `2147483648`, expected i32",
       ReadErrorKind::kInvalidValue},
      {"TrxData", "salt", real(7.5), "invalid type: floating point `7.5`, expected i32"},
      {"TrxData", "salt", text("7"), "invalid type: string \"7\", expected i32"},
      // unsigned 64-bit
      {"Coinbase", "size", int32(0), std::nullopt},
      {"Coinbase", "size", int64(-1), "invalid value: integer `-1`, expected usize",
       ReadErrorKind::kInvalidValue},
      {"Coinbase", "size", int32(-1), "invalid value: integer `-1`, expected usize",
       ReadErrorKind::kInvalidValue},
      {"Coinbase", "size", real(3.0), "invalid type: floating point `3.0`, expected usize"},
      {"Coinbase", "size", text("3"), "invalid type: string \"3\", expected usize"},
      // list
      {"Body", "transactions", array({}), std::nullopt},
      {"Body", "transactions", null(), "invalid type: unit value, expected a sequence"},
      {"Body", "transactions", document(transaction_fields()),
       "invalid type: map, expected a sequence"},
      {"Body", "transactions", array({document(transaction_fields()), text("x")}),
       "invalid type: string \"x\", expected struct Transaction"},
      {"Body", "transactions", array({date_time()}), "missing field `hash`",
       ReadErrorKind::kMissingField},
      {"Person", "trxs_hashes", array({}), std::nullopt},
      {"Person", "trxs_hashes", array({text("a"), int32(1)}),
       "invalid type: integer `1`, expected a string"},
      {"Person", "trxs_hashes", null(), "invalid type: unit value, expected a sequence"},
      // nested records
      {"Coinbase", "data", null(), "invalid type: unit value, expected struct CoinbaseData"},
      {"Coinbase", "data", timestamp(), "missing field `reward`", ReadErrorKind::kMissingField},
      {"Transaction", "data", object_id(), "missing field `from`", ReadErrorKind::kMissingField},
      {"Transaction", "sign", null(), "invalid type: unit value, expected struct Sign"},
      {"Header", "signature", array({text(sig), text(std::string(kAlice))}), std::nullopt},
      {"Header", "signature", array({text(sig)}),
       "invalid length 1, expected struct Sign with 2 elements", ReadErrorKind::kInvalidLength},
      {"Header", "signature", document(with(sign_fields(), "key", text(bad_checksum))),
       kParserMessage, ReadErrorKind::kCustom},
      {"Block", "header", date_time(), "missing field `number`", ReadErrorKind::kMissingField},
      {"Block", "body", max_key(), "missing field `coinbase`", ReadErrorKind::kMissingField},
      {"Block", "body", array({document(coinbase_fields()), array({}), int32(42)}), std::nullopt},
      {"Block", "body", array({document(coinbase_fields())}),
       "invalid length 1, expected struct Body with 2 elements", ReadErrorKind::kInvalidLength},
  };
  const auto kinds = record_kinds();
  for (const auto& c : cases) {
    // Finds the row for the record by name; comparing a std::string with a C string compares their
    // characters, not pointers.
    const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                   [&](const RecordKind& k) { return k.name == c.record; });
    // A record name that is not in the table ends the test here, before the end iterator would be
    // dereferenced.
    ASSERT_NE(kind, kinds.end()) << c.record;
    // Built once per case, so that both roads read the same bytes.
    const auto doc = wrap(document(with(kind->valid, c.field, c.value)));
    for (Road road : roads_of(*kind)) {
      const auto got = kind->read(road, doc);
      const auto label = std::string(c.record) + "." + c.field + " on the " + road_name(road) +
                         " road, expecting " + c.expected.value_or("success");
      if (!c.expected) {
        EXPECT_EQ(got, std::nullopt) << label;
      } else if (*c.expected == kParserMessage) {
        EXPECT_TRUE(got.has_value()) << label;
      } else {
        EXPECT_EQ(got, c.expected) << label;
      }
    }
  }
}

// Checks what accepted values turn into, which the accept and refuse table does not show.
TEST(ValueRules, ReadValuesAreTakenAsStored) {
  const auto doc =
      wrap(document(with(with(with(trx_data_fields(), "value", text("+001.50")), "salt", int64(5)),
                         "to", binary(0, {kAlice.begin(), kAlice.end()}))));
  for (Road road : {Road::kDecoded, Road::kRaw}) {
    const auto data = read_on<records::TrxData>(road, doc);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    // The plus sign and the leading zeros are gone, while the trailing zero stays: +001.50 reads
    // as 1.50.
    EXPECT_EQ(decimal::to_string(data->value), "1.50");
    EXPECT_EQ(data->salt, 5);
    EXPECT_EQ(records::wallet_address_text(data->to), kAlice);
    EXPECT_EQ(data->from, "Coinbase");
  }
  // An absent peerid is read as an empty optional, not as an empty or default peer id.
  const auto relay =
      read_on<records::Relay>(Road::kDecoded, wrap(document(without(relay_fields(), "peerid"))));
  ASSERT_TRUE(relay.has_value());
  EXPECT_FALSE(relay->peerid.has_value());
  const auto person = read_on<records::Person>(Road::kDecoded, wrap(document(person_fields())));
  ASSERT_TRUE(person.has_value());
  EXPECT_EQ(decimal::to_string(person->balance), "12.5");
  EXPECT_EQ(person->trxs_hashes, (std::vector<std::string>{"t1", "t2"}));
}

// Each row carries one expectation per road. The decoded road goes through the whole document
// first and keeps the last of repeated values, so a second hash wins silently or is judged by its
// own type. The raw road refuses at the second occurrence of a known field, before the type of its
// value matters.
TEST(RoadDifferences, RepeatsAndDamage) {
  struct Case {
    const char* name;
    Append value;  // a Header unless said otherwise
    Outcome decoded;
    Outcome raw;
  };
  // Appends the extra fields behind a complete header, so a repeated key is met second and the
  // valid value comes first.
  auto header_with = [](Fields extra) {
    auto fields = header_fields();
    fields.insert(fields.end(), extra.begin(), extra.end());
    return document(fields);
  };
  // Twelve bytes, the exact size of an ObjectId, so that they can be stored as one. The row shows
  // that the element type decides: bytes of a peer id are not looked at when they arrive as an
  // ObjectId.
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
         // The damaged text follows the header's last field. The raw road has all it needs by then
         // and succeeds without checking the item, while the decoded road decodes every item and
         // refuses.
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

// The value forms parse a text before its UTF-8 is checked; damaged bytes in any of them are
// still refused as damaged, not as a text the form refuses, on both roads.
TEST(ReadRules, DamagedTextInAValueFormIsRefusedAsDamaged) {
  // The wallet address and the signature sit inside the header's nested Sign, so the refusal also
  // has to come up unchanged through the outer record.
  const std::vector<std::pair<std::string, Append>> cases = {
      {"peer id", document(with(header_fields(), "validator", bad_utf8_text()))},
      {"wallet address", document(with(header_fields(), "signature",
                                       document(with(sign_fields(), "key", bad_utf8_text()))))},
      {"signature", document(with(header_fields(), "signature",
                                  document(with(sign_fields(), "signatgure", bad_utf8_text()))))},
  };
  for (const auto& [name, value] : cases) {
    for (Road road : {Road::kRaw, Road::kDecoded}) {
      EXPECT_EQ(outcome_of(read_on<records::Header>(road, wrap(value))), std::string(kInvalidUtf8))
          << name;
    }
  }
  // Amounts do not occur in a Header, so this form is tried through TrxData in a loop of its own.
  for (Road road : {Road::kRaw, Road::kDecoded}) {
    EXPECT_EQ(outcome_of(read_on<records::TrxData>(
                  road, wrap(document(with(trx_data_fields(), "fee", bad_utf8_text()))))),
              std::string(kInvalidUtf8));
  }
}

// Keys are compared with the field names before their UTF-8 is checked; a damaged key is still
// refused as damaged wherever it stands, on both roads.
TEST(ReadRules, DamagedKeyIsRefusedAsDamaged) {
  // Inserts before the given index, which may run from 0 to the number of fields; the upper end
  // appends. Iterator arithmetic takes a signed offset, hence the cast.
  auto header_with = [](std::size_t at, Field extra) {
    auto fields = header_fields();
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), std::move(extra));
    return document(fields);
  };
  // As long as hash and different only in its last byte. The byte 0xff cannot occur in UTF-8, so
  // the key is damaged and not merely unknown; an unknown key would be skipped and the read would
  // succeed.
  const std::string damaged = "has\xff";  // one byte from a field's name
  const std::vector<std::pair<std::string, Append>> cases = {
      {"first", header_with(0, {damaged, int32(1)})},
      {"where the field it almost names is expected", header_with(1, {damaged, text("h")})},
      {"last", header_with(header_fields().size(), {damaged, null()})},
      {"inside a skipped document", header_with(2, {"x", document({{damaged, int32(1)}})})},
      {"inside a field's record", document(with(header_fields(), "signature", document([&] {
                                                  auto fields = sign_fields();
                                                  // A lead byte of a two-byte sequence with nothing
                                                  // after it: a key cut short, in contrast to the byte
                                                  // that is invalid by itself above.
                                                  fields.push_back({"\xc3", int32(1)});
                                                  return fields;
                                                }())))},
  };
  for (const auto& [name, value] : cases) {
    for (Road road : {Road::kRaw, Road::kDecoded}) {
      EXPECT_EQ(outcome_of(read_on<records::Header>(road, wrap(value))), std::string(kInvalidUtf8))
          << name;
    }
  }
}

// Five stored entries become four, because both hashes share one. The entry stays at index 0,
// where the first stood, and holds the text of the second. The raw road refuses the same bytes.
TEST(RoadDifferences, DecodedKeepsTheFirstPlaceAndTheLastValue) {
  const auto doc = build({{"hash", text("first")},
                          {"data", document(trx_data_fields())},
                          {"hash", text("last")},
                          {"sign", document(sign_fields())},
                          {"date", text("")}});
  auto decoded = decode_document(doc.bytes());
  ASSERT_TRUE(decoded.has_value());
  // Ends the test on a wrong count, so that the entries are not indexed when there may be none.
  ASSERT_EQ(decoded->entries.size(), 4u);
  EXPECT_EQ(decoded->entries[0].key, "hash");
  EXPECT_EQ(decoded->entries[0].value.bytes, "last");
  EXPECT_EQ(read_transaction_bytes(doc.bytes()).error().message, "duplicate field `hash`");

  // A decoded value built by hand can hold a key twice; the reader refuses it.
  Value twice = *decoded;
  // Works on a copy, as the unchanged decoded value is still needed for the last read of the
  // transaction, which moves it away.
  twice.entries.push_back(twice.entries[0]);
  EXPECT_EQ(read_transaction_document(std::move(twice)).error().message, "duplicate field `hash`");
  EXPECT_EQ(read_transaction_document(std::move(*decoded))->hash, "last");

  // A key counts as met whatever its value: a second `peerid` after a Null is a duplicate too.
  auto relay = *decode_document(build(relay_fields()).bytes());
  Value null_peer;
  // Puts the null in front, so the valid peerid is the second one met. A null alone reads as no
  // peerid, so a reader that took an empty result to mean "not met yet" would miss this repeat.
  relay.entries.insert(relay.entries.begin(), Entry{"peerid", null_peer});
  EXPECT_EQ(read_relay_document(std::move(relay)).error().message, "duplicate field `peerid`");
}

// Here the document itself is broken, not a value in it, so both roads must report the malformed
// kind and not a missing or mistyped field. Only the kind is compared; the wording is left free.
TEST(RoadDifferences, DamagedDocumentBytesAreRefused) {
  auto doc = build(block_fields());
  // An owned copy of the valid bytes. The cases that edit bytes copy it again, so one case's
  // damage does not reach another.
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
         // The first four bytes of a BSON document are its length, so index 4 is the type byte of
         // the first element. 0x42 is not an element type that BSON defines.
         b[4] = 0x42;
         return b;
       }()},
  };
  for (const auto& [name, damaged] : cases) {
    EXPECT_EQ(read_block_bytes(damaged).error().kind, ReadErrorKind::kMalformed) << name;
    EXPECT_EQ(decode_document(damaged).error().kind, ReadErrorKind::kMalformed) << name;
  }
}

// Whole doubles keep a .0 so that they cannot be mistaken for integers in a message, and large
// ones are written out in full without an exponent. In strings, quotes and backslashes are
// escaped, newline and tab get their short forms, and other control characters, 0x7f included,
// appear as hexadecimal code points; the slash and the accented letter pass unchanged.
TEST(FoundDescriptions, DoublesAndStrings) {
  const std::vector<std::pair<double, std::string>> doubles = {
      {7.0, "floating point `7.0`"},
      {1.5, "floating point `1.5`"},
      {-0.25, "floating point `-0.25`"},
      {1e20, "floating point `100000000000000000000.0`"},
      {std::numeric_limits<double>::quiet_NaN(), "floating point `NaN`"},
      {-std::numeric_limits<double>::infinity(), "floating point `-inf`"},
  };
  for (const auto& [value, text] : doubles) {
    EXPECT_EQ(describe_double(value), text);
  }
  EXPECT_EQ(describe_string("a\"b\\c\n\t\x1f\x7f/é"),
            "string \"a\\\"b\\\\c\\n\\t\\u{1f}\\u{7f}/é\"");
}

// A known key gives its index in declaration order, and anything else gives the number of fields,
// which marks it as a key to skip: 8 for a Header, 5 for CoinbaseData and TrxData. Adding a field
// therefore moves the skip value as well. Case, a trailing space and an empty key all count as no
// match.
TEST(FieldIdentifiers, MatchExactlyOrSkip) {
  const std::vector<std::pair<std::string_view, std::size_t>> header = {
      {"number", 0}, {"hash", 1},   {"previous", 2},  {"validator", 3},
      {"relay", 4},  {"merkel", 5}, {"signature", 6}, {"date", 7},
      {"Number", 8}, {"date ", 8},  {"", 8},          {"signatgure", 8}};
  for (const auto& [key, index] : header) {
    EXPECT_EQ(identify_header_field(key), index) << key;
  }
  EXPECT_EQ(identify_coinbase_data_field("validator_fee"), 4u);
  EXPECT_EQ(identify_coinbase_data_field("Fees"), 5u);
  EXPECT_EQ(identify_trx_data_field("salt"), 4u);
  EXPECT_EQ(identify_trx_data_field("_id"), 5u);
}

}  // namespace
}  // namespace store

namespace store {
namespace {

// The ASCII runs before the multi-byte sequences make sure that leaving the fast path hands over
// at the right byte, both for good text and for damage right after it.
TEST(Utf8, StrictWithAnAsciiFastPath) {
  // The nul case passes its length of 10 explicitly, as the constructor would otherwise stop at
  // the nul after three characters. The last literal is split in two because a hexadecimal escape
  // takes all hexadecimal digits that follow, so the letters a to f would become part of it. Its
  // bad byte stands at index 8, between two runs of eight ASCII bytes.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain ascii, longer than eight bytes", true},
      {std::string("nul\0inside", 10), true},
      {"0123456789 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
      {"0123456789\x80", false},        // a lone continuation byte after the fast path
      {"0123456789abcdef\xc3", false},  // a sequence cut short at the end
      {"\xc0\xaf", false},              // an overlong form
      {"\xed\xa0\x80", false},          // a surrogate
      {"\xf4\x90\x80\x80", false},      // beyond U+10FFFF
      {"abcdefgh\xff"
       "abcdefgh",
       false},
  };
  for (const auto& [text, valid] : cases) {
    // The length is passed along with the pointer, so a nul inside the text does not end the check
    // early.
    EXPECT_EQ(valid_utf8(text.data(), text.size()), valid) << text;
  }
}

}  // namespace
}  // namespace store
