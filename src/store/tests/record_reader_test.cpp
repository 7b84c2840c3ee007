// The steps of reading a record, the same on both roads and run on each, with hand-built BSON:
// what a record accepts at a record position, its map and array forms, and a damaged key met
// wherever it stands.
#include "src/store/record_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/records/value_forms_json.hpp"
#include "src/store/errors.hpp"
#include "src/store/tests/fixture.hpp"

namespace store {
namespace {

using namespace store::testing;

// The search resumes after the inserted text, so a replacement that itself contains the searched
// text is not expanded again: "a" to "aa" turns "aba" into "aabaa" and ends. An empty search text
// would match without end, so callers pass a non-empty one.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Element types fall into two groups. Some are refused at once by type, with the value in the
// message; the rest are entered as if they were maps and fail on the first field they lack. Binary
// belongs to both: subtype 0 is refused as a byte array, subtype 4 ends in a missing field.
TEST(RecordPosition, EveryElementTypeHasItsOutcome) {
  struct Case {
    const char* name;
    Append value;
    std::string message;  // {T}: the record's type text, {F}: its first field
  };
  // The string case holds a quote character to pin the escaping: the value x"y has to appear in
  // the message as x\"y.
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
      // Fills the template for one record kind, so a single table serves them all. A template
      // without {F} or {T} passes through that replacement unchanged.
      const auto expected =
          replace_all(replace_all(c.message, "{T}", kind.type_text), "{F}", kind.first_field);
      for (Road road : roads_of(kind)) {
        EXPECT_EQ(kind.read(road, wrap(c.value)), expected)
            << kind.name << " from " << c.name << " on the " << road_name(road) << " road";
      }
    }
  }
}

TEST(MapAndArrayForms, KeysOrderExtrasAbsenceAndLength) {
  for (const auto& kind : record_kinds()) {
    const std::size_t count = kind.valid.size();
    // Unknown keys are placed before and after the real fields. The first "extra" nests arrays and
    // a max key, so skipping has to step over a whole subtree, and the second repeats the name to
    // show that a repeated unknown key is no error.
    Fields with_extras = kind.valid;
    with_extras.insert(with_extras.begin(), {"_id", object_id()});
    with_extras.push_back({"extra", document({{"deep", array({array({null()}), max_key()})}})});
    with_extras.push_back({"extra", int32(1)});

    struct Case {
      std::string name;
      Append value;
      Outcome expected;
    };
    // An expected std::nullopt means the record reads. In array form items are taken by position:
    // a surplus item is ignored, while a shortage reports the length found, so three fields with
    // the last one dropped give "invalid length 2".
    std::vector<Case> cases = {
        {"declaration order", document(kind.valid), std::nullopt},
        {"reverse order", document(reversed(kind.valid)), std::nullopt},
        {"_id and unknown keys, one repeated", document(with_extras), std::nullopt},
        {"empty document", document({}), "missing field `" + kind.first_field + "`"},
        {"array form", array(values_of(kind.valid)), std::nullopt},
        {"array with one more item", array([&] {
           auto items = values_of(kind.valid);
           items.push_back(int32(42));
           return items;
         }()),
         std::nullopt},
        {"array with one item too few", array([&] {
           auto items = values_of(kind.valid);
           items.pop_back();
           return items;
         }()),
         "invalid length " + std::to_string(count - 1) + ", expected " + kind.length_text},
        {"empty array", array({}), "invalid length 0, expected " + kind.length_text},
    };
    for (std::size_t i = 0; i < count; ++i) {
      const auto& key = kind.valid[i].key;
      // A relay reads without its peerid; every other field tried here is required, and its
      // absence names it in the message.
      const bool optional = kind.name == "Relay" && key == "peerid";
      cases.push_back({"without " + key, document(without(kind.valid, key)),
                       optional ? Outcome{} : Outcome{"missing field `" + key + "`"}});
      // Field names are case-sensitive: "Hash" in place of "hash" is just an unknown key, and the
      // field counts as missing. The arithmetic needs a key that starts with a lowercase ASCII
      // letter.
      std::string capital = key;
      capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
      auto renamed = without(kind.valid, key);
      renamed.push_back({capital, kind.valid[i].append});
      cases.push_back({"with " + capital + " for " + key, document(renamed),
                       optional ? Outcome{} : Outcome{"missing field `" + key + "`"}});
      // With two neighbours gone, the message names the first required one in declaration order.
      // For a relay without peerid and wallet that is `wallet`, as peerid may be absent. The last
      // field has no neighbour, hence the bound.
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

TEST(MapAndArrayForms, OrderAndFormDoNotChangeTheRecord) {
  for (Road road : {Road::kDecoded, Road::kRaw}) {
    const auto in_order = read_on<records::Block>(road, wrap(document(block_fields())));
    // The reference has to be a real record before it is compared: two reads failing with the same
    // error could otherwise count as equal.
    ASSERT_TRUE(in_order.has_value()) << in_order.error().message;
    // Mixes the forms within one block: the header becomes an array, which has to keep declaration
    // order, while the keys around it are reversed.
    auto header_as_array = with(block_fields(), "header", array(values_of(header_fields())));
    EXPECT_EQ(read_on<records::Block>(road, wrap(document(reversed(header_as_array)))), in_order);
    // Equality alone would not notice a value misread the same way each time, so a few fields are
    // held against fixed values.
    EXPECT_EQ(in_order->header.number, 1);
    EXPECT_EQ(records::peer_id_text(in_order->header.validator), kPeer);
    EXPECT_EQ(decimal::to_string(in_order->body.coinbase.data.reward.data.value), "1.500000000000");
  }
}

// Keys are compared with the field names before their UTF-8 is checked; a damaged key is still
// refused as damaged wherever it stands, on both roads.
TEST(ReadRules, DamagedKeyIsRefusedAsDamaged) {
  // Inserts the extra field before position at; a position equal to the number of fields appends
  // it.
  auto header_with = [](std::size_t at, Field extra) {
    auto fields = header_fields();
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), std::move(extra));
    return document(fields);
  };
  const std::string damaged = "has\xff";  // one byte from a field's name
  // The byte 0xff can't occur in UTF-8, and a lone 0xc3 starts a two-byte sequence that never
  // ends. The positions cover a key met before any field, one met after all fields are found, one
  // under an unknown key whose value is skipped, and one inside a nested record, whose error has
  // to come out unchanged.
  const std::vector<std::pair<std::string, Append>> cases = {
      {"first", header_with(0, {damaged, int32(1)})},
      {"where the field it almost names is expected", header_with(1, {damaged, text("h")})},
      {"last", header_with(header_fields().size(), {damaged, null()})},
      {"inside a skipped document", header_with(2, {"x", document({{damaged, int32(1)}})})},
      {"inside a field's record", document(with(header_fields(), "signature", document([&] {
                                                  auto fields = sign_fields();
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

}  // namespace
}  // namespace store
