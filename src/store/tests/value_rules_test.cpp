// The rules of every field kind on both roads, with hand-built BSON: what each accepts and
// refuses, the values taken as stored, and damaged text in a value form.
#include "src/store/value_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "src/records/value_forms_json.hpp"
#include "src/store/errors.hpp"
#include "src/store/tests/fixture.hpp"

namespace store {
namespace {

using namespace store::testing;

// One row of the table: the named field of the named record gets `value` in place of a valid one,
// and the other fields stay valid, so the outcome hangs on this field alone. `record` has to match
// a name from record_kinds(), which the test asserts.
struct ValueCase {
  const char* record;
  const char* field;
  // Fixes the BSON element type along with the value, so a row can tell int32(5) from int64(5) or
  // from a Double.
  Append value;
  Outcome expected;  // nothing: read; a text: that refusal
  ReadErrorKind kind = ReadErrorKind::kInvalidType;
};

// A refusal whose message the decimal, SS58 or hexadecimal parser writes: only its kind counts.
constexpr const char* kParserMessage = "<parser>";

// Runs one table over the roads of each record kind and demands the same outcome from them. A row
// is therefore a promise that the roads agree, down to the wording of a refusal unless a parser
// writes it.
TEST(ValueRules, EachFieldKindAcceptsAndRefuses) {
  // The valid signature that the rows vary: with `0x` in front or in upper case it is read; with
  // `0X` in front, one digit or one byte short, one byte too long or with a `g` in it, it is
  // refused.
  const std::string sig = signature_hex();
  std::string upper_sig = sig;
  for (auto& c : upper_sig) c = static_cast<char>(std::toupper(c));
  // Swaps the last character for another letter of the Base58 alphabet, so the address keeps its
  // length and its valid characters and fails on the checksum. A final `Y` becomes `Z` and
  // anything else becomes `Y`, which guarantees a change.
  std::string bad_checksum(kAlice);
  bad_checksum.back() = bad_checksum.back() == 'Y' ? 'Z' : 'Y';
  // The peer id in its binary form, which is read from a binary element of subtype 0.
  const auto peer_bytes = from_hex(kPeerBytesHex);
  // Two bytes that are good UTF-8 but no peer id, so the same binary value is read as a hash and
  // refused as a validator. Under subtype 4 the hash refuses them too, and the message calls that
  // value a map.
  const std::vector<std::uint8_t> ab = {'a', 'b'};
  // Integers are taken from both BSON widths if the value fits: for the i32 `salt`,
  // int64(-2147483648) is read, while int64(2147483648), one above the largest i32, is an invalid
  // value. A Double is an invalid type even when whole, as 7.0 is. A date, object id or timestamp
  // counts as a map, so in place of a record it fails on the first missing field, as a date does
  // for `header` with `number`. A record may also come as an array of its fields in order: a short
  // array is refused by its length, and an extra element is ignored.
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
    const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                   [&](const RecordKind& k) { return k.name == c.record; });
    // A record name that matches no kind stops the test here, before the end iterator would be
    // dereferenced.
    ASSERT_NE(kind, kinds.end()) << c.record;
    // Only one field departs from a valid record, so no other field can cause the refusal.
    const auto doc = wrap(document(with(kind->valid, c.field, c.value)));
    // The kind decides its roads, so a row does not have to say where it is read.
    for (Road road : roads_of(*kind)) {
      // An empty outcome means the record was read and a text is the refusal's message, the same
      // convention as in `expected`.
      const auto got = kind->read(road, doc);
      // Names the record, field, road and wanted outcome, because a failure inside the loop would
      // otherwise not tell which row it belongs to.
      const auto label = std::string(c.record) + "." + c.field + " on the " + road_name(road) +
                         " road, expecting " + c.expected.value_or("success");
      if (!c.expected) {
        // Comparing with nullopt, instead of asking has_value(), makes the failure output show the
        // message of an unwanted refusal.
        EXPECT_EQ(got, std::nullopt) << label;
      } else if (*c.expected == kParserMessage) {
        // The parser's wording is left open here; that the value is refused is enough.
        EXPECT_TRUE(got.has_value()) << label;
      } else {
        // Also catches a value that is read against expectation, since an empty outcome differs
        // from any text.
        EXPECT_EQ(got, c.expected) << label;
      }
    }
  }
}

TEST(ValueRules, ReadValuesAreTakenAsStored) {
  // Three departures from the plain form in one document: an amount with a plus sign and leading
  // zeros, a 64-bit integer for the 32-bit `salt`, and an address text stored as binary.
  const auto doc =
      wrap(document(with(with(with(trx_data_fields(), "value", text("+001.50")), "salt", int64(5)),
                         "to", binary(0, {kAlice.begin(), kAlice.end()}))));
  for (Road road : {Road::kDecoded, Road::kRaw}) {
    const auto data = read_on<records::TrxData>(road, doc);
    // Ends the test before the dereferences below and prints why the document was refused.
    ASSERT_TRUE(data.has_value()) << data.error().message;
    // The plus sign and the leading zeros of `+001.50` go, but the scale stays: the result is
    // `1.50` and not `1.5`.
    EXPECT_EQ(decimal::to_string(data->value), "1.50");
    EXPECT_EQ(data->salt, 5);
    EXPECT_EQ(records::wallet_address_text(data->to), kAlice);
    // The sender is kept as plain text, so `Coinbase` passes here, while the table above has `to`
    // refusing that word as an address.
    EXPECT_EQ(data->from, "Coinbase");
  }
  // A relay whose `peerid` field is absent reads as one with no peer id; the table above accepts
  // an explicit null as well.
  const auto relay =
      read_on<records::Relay>(Road::kDecoded, wrap(document(without(relay_fields(), "peerid"))));
  ASSERT_TRUE(relay.has_value());
  EXPECT_FALSE(relay->peerid.has_value());
  const auto person = read_on<records::Person>(Road::kDecoded, wrap(document(person_fields())));
  ASSERT_TRUE(person.has_value());
  EXPECT_EQ(decimal::to_string(person->balance), "12.5");
  // The hashes are compared as a list, so their stored order has to survive.
  EXPECT_EQ(person->trxs_hashes, (std::vector<std::string>{"t1", "t2"}));
}

// The value forms parse a text before its UTF-8 is checked; damaged bytes in any of them are
// still refused as damaged, not as a text the form refuses, on both roads.
TEST(ReadRules, DamagedTextInAValueFormIsRefusedAsDamaged) {
  // Each value is a header with one damaged text. Two of them sit a level deeper, in the signature
  // record, so the rule has to hold inside nested records as well.
  const std::vector<std::pair<std::string, Append>> cases = {
      {"peer id", document(with(header_fields(), "validator", bad_utf8_text()))},
      {"wallet address", document(with(header_fields(), "signature",
                                       document(with(sign_fields(), "key", bad_utf8_text()))))},
      {"signature", document(with(header_fields(), "signature",
                                  document(with(sign_fields(), "signatgure", bad_utf8_text()))))},
  };
  for (const auto& [name, value] : cases) {
    for (Road road : {Road::kRaw, Road::kDecoded}) {
      // The outcome must be exactly kInvalidUtf8. If the parser of the form had the last word, its
      // own refusal would stand here, such as the one for an invalid peer id.
      EXPECT_EQ(outcome_of(read_on<records::Header>(road, wrap(value))), std::string(kInvalidUtf8))
          << name;
    }
  }
  // The amount form gets a loop of its own, because amounts belong to TrxData and the header has
  // none.
  for (Road road : {Road::kRaw, Road::kDecoded}) {
    EXPECT_EQ(outcome_of(read_on<records::TrxData>(
                  road, wrap(document(with(trx_data_fields(), "fee", bad_utf8_text()))))),
              std::string(kInvalidUtf8));
  }
}

}  // namespace
}  // namespace store
