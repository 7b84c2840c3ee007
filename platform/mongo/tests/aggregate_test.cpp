// The smallest "waiting" of the validators through {$group: {_id: null, minWaiting: {$min:
// "$waiting"}}}: the leader choice trusts the result only when it comes back as Int64.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/mongo/tests/dev_database.hpp"

namespace mongo {
namespace {

using testing::DevDatabase;
using testing::drain;

// The null _id puts all input documents into one group, so the pipeline yields at most one
// document, whose minWaiting takes the type of the smallest value found.
Document min_waiting_stage() {
  Document group;
  group.append_null("_id").append_document("minWaiting",
                                           Document().append_utf8("$min", "$waiting"));
  Document stage;
  stage.append_document("$group", group);
  return stage;
}

TEST_F(DevDatabase, GroupMinOfWaiting) {
  using Fill = std::function<void(Document&, int)>;
  const struct {
    const char* name;
    int validators;
    Fill fill;
    // Expected BSON type of minWaiting. BSON_TYPE_NULL differs from std::nullopt: there the group
    // exists, but none of its documents had the field.
    std::optional<bson_type_t> type;  // std::nullopt: no result document at all
    // Compared only when a typed number is expected; the 0 in the other rows is a filler.
    std::int64_t minimum;
  } cases[] = {
      {"empty collection", 0, [](Document&, int) {}, std::nullopt, 0},
      {"Int64 values", 3,
       [](Document& d, int i) { d.append_int64("waiting", std::int64_t{40} - 10 * i); },
       BSON_TYPE_INT64, 20},
      {"Int32 values", 2, [](Document& d, int i) { d.append_int32("waiting", 7 + i); },
       BSON_TYPE_INT32, 7},
      {"no waiting field", 2, [](Document&, int) {}, BSON_TYPE_NULL, 0},
      {"some without the field", 3,
       [](Document& d, int i) {
         // The document with i = 0 gets no field and the others hold 1 and 2. A minimum of 1 shows
         // that $min skips missing fields instead of counting them as 0 or null.
         if (i != 0) d.append_int64("waiting", i);
       },
       BSON_TYPE_INT64, 1},
  };
  const Document pipeline[] = {min_waiting_stage()};
  for (const auto& c : cases) {
    // The case's index in the array names its collection (v_0, v_1, ...), so documents of one case
    // cannot change the minimum of the next.
    const Collection validators =
        database().collection(std::string("v_") + std::to_string(&c - cases));
    for (int i = 0; i < c.validators; ++i) {
      Document validator;
      validator.append_utf8("peerid", "P" + std::to_string(i));
      c.fill(validator, i);
      ASSERT_TRUE(validators.insert_one(validator)) << c.name;
    }

    auto cursor = validators.aggregate(pipeline);
    ASSERT_TRUE(cursor) << c.name << ": " << cursor.error().text;
    const std::vector<Document> results = drain(*cursor);
    if (!c.type) {
      EXPECT_TRUE(results.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(results.size(), 1u) << c.name;
    bson_iter_t iter;
    ASSERT_TRUE(bson_iter_init_find(&iter, results[0].get(), "minWaiting")) << c.name;
    EXPECT_EQ(bson_iter_type(&iter), *c.type) << c.name << ": " << results[0].to_json();
    // bson_iter_as_int64 widens an Int32, so this check cannot tell the two integer types apart;
    // the type check before it does.
    if (*c.type != BSON_TYPE_NULL) {
      EXPECT_EQ(bson_iter_as_int64(&iter), c.minimum) << c.name;
    }
  }
}

TEST_F(DevDatabase, AggregateWithAnUnknownStageIsRefused) {
  const Document pipeline[] = {Document().append_document("$nosuchstage", Document{})};
  auto cursor = database().collection("validators").aggregate(pipeline);
  ASSERT_FALSE(cursor);
  // The refusal arrives from aggregate() itself, before a cursor is read.
  EXPECT_EQ(cursor.error().kind, ErrorKind::kRefused) << cursor.error().text;
  EXPECT_TRUE(cursor.error().text.starts_with(kAggregateFailed)) << cursor.error().text;
}

}  // namespace
}  // namespace mongo
