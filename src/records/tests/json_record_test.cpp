// The generic record, list and enumeration forms, on small records of the test's own.
#include "src/records/json_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace records {

// Has one field of each kind the record form must handle. The tests fill it by position, so the
// order of its members matters.
struct Sample {
  std::string name;
  std::int64_t count = 0;
  std::optional<std::int64_t> extra;
  std::vector<std::string> tags;
  bool ok = false;
};

// The order of kFields is the order in which fields are written and the position each takes in the
// array form; moving an entry changes kCanonical and the meaning of the array inputs. kName
// appears in refusals as "struct Sample".
template <>
struct RecordShape<Sample> {
  static constexpr std::string_view kName = "Sample";
  static constexpr auto kFields = std::make_tuple(
      field("name", &Sample::name), field("count", &Sample::count), field("extra", &Sample::extra),
      field("tags", &Sample::tags), field("ok", &Sample::ok));
};

// With a single field it reaches the singular wording "1 element", and its small size keeps the
// skipping tests about the unknown value alone.
struct Single {
  std::string id;
};

template <>
struct RecordShape<Single> {
  static constexpr std::string_view kName = "Single";
  static constexpr auto kFields = std::make_tuple(field("id", &Single::id));
};

// A record that nests itself, to reach the nesting budget.
struct Nest {
  // A vector may be declared with an element type that is still incomplete, which lets the record
  // contain itself.
  std::vector<Nest> inner;
};

template <>
struct RecordShape<Nest> {
  static constexpr std::string_view kName = "Nest";
  static constexpr auto kFields = std::make_tuple(field("inner", &Nest::inner));
};

struct Note {
  std::string text;
};
// Makes Note travel as a bare JSON string, "hi", rather than as an object with a text field; it
// therefore needs no RecordShape.
template <>
inline constexpr bool kIsTextPayload<Note> = true;

struct Message {
  std::variant<Sample, Note> value;
};

// Tags pair with the variant's alternatives by position: index 0 is Sample, index 1 is Note.
// Reordering one list without the other would write a value under the wrong tag.
template <>
struct EnumShape<Message> {
  static constexpr std::string_view kName = "Message";
  static constexpr std::array<std::string_view, 2> kTags = {"Sample", "Note"};
};

namespace {

constexpr std::string_view kCanonical =
    R"({"name":"a","count":-3,"extra":null,"tags":["x","y"],"ok":true})";

TEST(JsonRecord, WritesCanonicalFormAndReadsEveryAcceptedFormBackToIt) {
  const Sample sample{"a", -3, std::nullopt, {"x", "y"}, true};
  EXPECT_EQ(write_whole(sample), kCanonical);
  // Beyond the canonical text, these cover free field order and spacing, an optional field left
  // out, an escape inside a key, an unknown key given twice, and the array form. Keys are
  // case-sensitive, so "Name" is just another unknown key and its number is ignored.
  const std::vector<std::string> accepted = {
      std::string(kCanonical),
      R"( { "ok" : true , "tags" : [ "x" , "y" ] , "count" : -3 , "name" : "a" } )",
      R"({"n\u0061me":"a","count":-3,"tags":["x","y"],"ok":true,"zz":1,"zz":[[[{"q":[]}]]]})",
      R"(["a",-3,null,["x","y"],true])",
      R"({"name":"a","count":-3,"extra":null,"tags":["x","y"],"ok":true,"Name":5})",
  };
  for (const std::string& input : accepted) {
    auto read = read_whole<Sample>(input);
    ASSERT_TRUE(read.has_value()) << input << ": " << read.error().text;
    // Sample has no equality operator, so the value read is compared by writing it out again.
    EXPECT_EQ(write_whole(*read), kCanonical) << input;
  }
}

TEST(JsonRecord, RefusesMalformedRecordsWithTheirKindAndText) {
  struct Case {
    std::string input;
    ErrorKind kind;
    std::string text;  // empty: only the kind is checked
  };
  // When several fields are missing, the first in kFields order is named: the input without name
  // and ok reports name. Too few array elements is a length error, while one too many is a syntax
  // error. An unknown field's value must still be well formed, and its syntax error is reported
  // ahead of the missing fields.
  const std::vector<Case> cases = {
      {R"({"name":"a","name":"a","count":1,"tags":[],"ok":true})", ErrorKind::kDuplicateField,
       "duplicate field `name`"},
      {R"({"count":1,"tags":[]})", ErrorKind::kMissingField, "missing field `name`"},
      {R"({"name":"a","tags":[]})", ErrorKind::kMissingField, "missing field `count`"},
      {R"(["a",-3,null,["x"]])", ErrorKind::kInvalidLength,
       "invalid length 4, expected struct Sample with 5 elements"},
      {R"(["a",-3,["x"],true])", ErrorKind::kInvalidType, ""},
      {R"(["a",-3,null,["x"],true,1])", ErrorKind::kSyntax, ""},
      {R"(["a",-3,null,["x"],true,])", ErrorKind::kSyntax, ""},
      {R"({"name":"a","count":1,"tags":[],"ok":true,})", ErrorKind::kSyntax, ""},
      {R"({"name":"a" "count":1})", ErrorKind::kSyntax, ""},
      {R"({"name" "a"})", ErrorKind::kSyntax, ""},
      {R"({name:"a"})", ErrorKind::kSyntax, ""},
      {R"({"x":[1,]})", ErrorKind::kSyntax, ""},
      {R"({"x":{"a":1,}})", ErrorKind::kSyntax, ""},
      {R"({"x":{"a"}})", ErrorKind::kSyntax, ""},
      {"\"Sample\"", ErrorKind::kInvalidType, "invalid type: string, expected struct Sample"},
      {"null", ErrorKind::kInvalidType, "invalid type: null, expected struct Sample"},
      {R"({"name":"a","count":1,"tags":[],"ok":true}{})", ErrorKind::kSyntax, ""},
  };
  for (const Case& c : cases) {
    auto result = read_whole<Sample>(c.input);
    ASSERT_FALSE(result.has_value()) << c.input;
    EXPECT_EQ(result.error().kind, c.kind) << c.input << ": " << result.error().text;
    if (!c.text.empty()) {
      EXPECT_EQ(result.error().text, c.text);
    }
  }
  EXPECT_EQ(read_whole<Single>("[]").error().text,
            "invalid length 0, expected struct Single with 1 element");
}

// An array has no keys, so nothing can be left out: here the empty list lands in the slot of
// extra, which wants an integer or null.
TEST(JsonRecord, OptionalFieldIsAbsentWhenLeftOutButRequiredInArrayForm) {
  auto read = read_whole<Sample>(R"({"name":"","count":0,"tags":[],"ok":false})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->extra, std::nullopt);
  EXPECT_EQ(read_whole<Sample>(R"(["",0,[],false])").error().kind, ErrorKind::kInvalidType);
}

TEST(JsonRecord, UnknownValuesAreSkippedWithoutRecursionAtAnyDepth) {
  // Far deeper than any call stack would survive if skipping recursed.
  constexpr std::size_t kDepth = 1'000'000;
  const std::string nest = std::string(kDepth, '[') + std::string(kDepth, ']');
  auto read = read_whole<Single>(R"({"deep":)" + nest + R"(,"id":"x"})");
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(read->id, "x");
  std::string objects;
  // Each round opens one object whose only value is the next, so the 0 sits a million objects
  // deep; the extra brace added at the read closes the record itself.
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"k":)";
  objects += "0" + std::string(kDepth, '}');
  EXPECT_TRUE(read_whole<Single>(R"({"id":"y","deep":)" + objects + "}").has_value());
  // An unclosed nest is refused, not looped over.
  EXPECT_EQ(read_whole<Single>(R"({"id":"y","deep":)" + std::string(kDepth, '[')).error().kind,
            ErrorKind::kSyntax);
  // Strings inside a skipped value are checked for syntax only, not for UTF-8.
  EXPECT_TRUE(read_whole<Single>("{\"id\":\"y\",\"skip\":[\"\xff\"]}").has_value());
  // The same byte is refused in a field that is read, and in any key, even an unknown one.
  EXPECT_FALSE(read_whole<Single>("{\"id\":\"\xff\"}").has_value());
  EXPECT_FALSE(read_whole<Single>("{\"\xff\":1,\"id\":\"y\"}").has_value());
}

TEST(JsonRecord, NestingBudgetAllowsAtMost127LevelsReadIntoValues) {
  // A list of nests: the outer list is one level, each record object and its list two more.
  const auto levels = [](int pairs) {
    // One pair gives [{"inner":[]}], three levels deep. In general the depth is 1 + 2 * pairs, so
    // 63 pairs make 127 levels, the last depth allowed, and 64 make 129.
    std::string text = "[";
    for (int i = 0; i < pairs; ++i) text += R"({"inner":[)";
    for (int i = 0; i < pairs; ++i) text += "]}";
    return text + "]";
  };
  EXPECT_TRUE(read_whole<std::vector<Nest>>(levels(63)).has_value());
  auto refused = read_whole<std::vector<Nest>>(levels(64));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::kNestingLimit);
}

TEST(JsonRecord, TaggedEnumerationsTakeOnlyTheOneKeyObjectForm) {
  Message note{Note{"hi"}};
  EXPECT_EQ(write_whole(note), R"({"Note":"hi"})");
  EXPECT_EQ(write_whole(Message{Sample{"a", -3, std::nullopt, {"x", "y"}, true}}),
            std::string(R"({"Sample":)") + std::string(kCanonical) + "}");
  auto read = read_whole<Message>(" { \"Note\" : \"hi\" } ");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(std::get<Note>(read->value).text, "hi");
  struct Case {
    std::string input;
    ErrorKind kind;
  };
  // A bare string is first looked up as a tag: a known one is an invalid type, since its payload
  // is absent, and an unknown one is an unknown variant. After the one payload only a closing
  // brace may follow, so a second key is a syntax error whether or not it repeats the first.
  const std::vector<Case> refused = {
      {R"("Note")", ErrorKind::kInvalidType},
      {R"("Other")", ErrorKind::kUnknownVariant},
      {R"({"note":"hi"})", ErrorKind::kUnknownVariant},
      {R"({"Note":"hi","Note":"hi"})", ErrorKind::kSyntax},
      {R"({"Note":"hi","x":1})", ErrorKind::kSyntax},
      {R"({"Note":5})", ErrorKind::kInvalidType},
      {R"({"Note":"hi")", ErrorKind::kSyntax},
      {R"({})", ErrorKind::kSyntax},
      {R"([])", ErrorKind::kSyntax},
      {R"({"Note":"hi"} {"Note":"hi"})", ErrorKind::kSyntax},
  };
  for (const Case& c : refused) {
    auto result = read_whole<Message>(c.input);
    ASSERT_FALSE(result.has_value()) << c.input;
    EXPECT_EQ(result.error().kind, c.kind) << c.input << ": " << result.error().text;
  }
  // The expected tags are listed in kTags order.
  EXPECT_EQ(read_whole<Message>(R"("Other")").error().text,
            "unknown variant `Other`, expected one of `Sample`, `Note`");
}

TEST(JsonRecord, ReadsFlagsOptionalsAndLists) {
  EXPECT_TRUE(read_whole<bool>("true").value());
  EXPECT_FALSE(read_whole<bool>(" false").value());
  EXPECT_EQ(read_whole<std::optional<std::int64_t>>("null").value(), std::nullopt);
  EXPECT_EQ(read_whole<std::optional<std::int64_t>>("-5").value(), -5);
  // Spaces are allowed on both sides of each element and comma.
  EXPECT_EQ(read_whole<std::vector<std::int32_t>>("[ 1 , 2 ]").value(),
            (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(read_whole<std::vector<std::int32_t>>("[]").value().empty());
  for (const char* input : {"nul", "nulls", "[1,]", "[1 2]", "[", "tru", "\"true\""}) {
    EXPECT_FALSE(read_whole<std::optional<std::vector<std::int32_t>>>(input).has_value()) << input;
  }
}

}  // namespace
}  // namespace records
