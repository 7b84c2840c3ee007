/*
 * Runs finds, indexes, inserts, updates, deletes, commands and the closing of a client against a
 * live MongoDB server, so the tests need one that answers. The DevDatabase fixture gives each test
 * a database of its own, dropped before and after the test, and Blocks fills it with five small
 * block documents first. Reads go through a cursor that drain() empties into a vector, which the
 * tests compare with the order or number of documents they stored. Results carry either a value or
 * an error, so success is asserted before the value is used.
 */
#include "platform/mongo/collection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mongo/tests/dev_database.hpp"

namespace mongo {
namespace {

using testing::DevDatabase;
using testing::drain;
using testing::text_at;

// Builds a document with one text field. It serves both as an equality filter, where a dotted key
// such as "header.hash" reaches into a nested document, and as a small record to insert.
Document by(const char* key, std::string_view value) {
  Document filter;
  filter.append_utf8(key, value);
  return filter;
}

// Reduces documents to their header.hash texts in the order given, so a whole result can be
// compared in one step. A document without that text adds "" and still counts towards the length.
std::vector<std::string> hashes(std::vector<Document> documents) {
  std::vector<std::string> out;
  for (const Document& document : documents) {
    out.push_back(text_at(document, "header.hash"));
  }
  return out;
}

class Blocks : public DevDatabase {
 protected:
  // Blocks 1 to 5 stored out of order, each with "header.number" as Int64.
  void SetUp() override {
    // Must come first: it connects and sets the database that blocks() dereferences.
    DevDatabase::SetUp();
    // The order is neither ascending nor descending, so a sort that is not applied shows up in the
    // results.
    for (const std::int64_t number : {3, 1, 5, 2, 4}) {
      Document header;
      header.append_int64("number", number).append_utf8("hash", "h" + std::to_string(number));
      ASSERT_TRUE(blocks().insert_one(Document().append_document("header", header)));
    }
  }
  Collection blocks() const { return database().collection("Blocks"); }
  // Sort by number, descending (-1): h5 comes first and h1 last.
  static Document newest_first() {
    Document sort;
    sort.append_int32("header.number", -1);
    return sort;
  }
};

// With a sort, skip counts from the sorted start and is applied before limit: skip 1 passes over
// h5, then limit 2 keeps h4 and h3. Without a sort, the expected order is the one in which SetUp
// inserted the blocks.
TEST_F(Blocks, FindAppliesSortSkipAndLimit) {
  const struct {
    const char* name;
    FindOptions options;
    std::vector<std::string> expected;
  } cases[] = {
      {"natural order", {}, {"h3", "h1", "h5", "h2", "h4"}},
      {"newest first",
       {.sort = newest_first(), .skip = 0, .limit = std::nullopt},
       {"h5", "h4", "h3", "h2", "h1"}},
      {"limit 1", {.sort = newest_first(), .skip = 0, .limit = 1}, {"h5"}},
      {"skip and limit", {.sort = newest_first(), .skip = 1, .limit = 2}, {"h4", "h3"}},
      {"skip past the end", {.sort = newest_first(), .skip = 9, .limit = std::nullopt}, {}},
  };
  for (const auto& c : cases) {
    auto cursor = blocks().find(Document{}, c.options);
    ASSERT_TRUE(cursor) << c.name << ": " << cursor.error().text;
    EXPECT_EQ(hashes(drain(*cursor)), c.expected) << c.name;
  }
}

TEST_F(Blocks, CreateIndexIsIdempotentAndRefusesAnotherIndexOfTheSameName) {
  Document by_number;
  by_number.append_int32("header.number", 1);
  ASSERT_TRUE(blocks().create_index(by_number, "header_number")) << "first";
  // Same keys and same name: the server already has this index and reports success, so start-up
  // code may repeat the call.
  EXPECT_TRUE(blocks().create_index(by_number, "header_number")) << "again";
  // The queries read the same with the index as without.
  auto cursor = blocks().find(Document{}, {.sort = newest_first(), .skip = 0, .limit = 2});
  ASSERT_TRUE(cursor);
  EXPECT_EQ(hashes(drain(*cursor)), (std::vector<std::string>{"h5", "h4"}));

  Document by_hash;
  by_hash.append_int32("header.hash", 1);
  // The name is taken by an index on other keys, which the server refuses instead of replacing the
  // index.
  auto clash = blocks().create_index(by_hash, "header_number");
  ASSERT_FALSE(clash);
  EXPECT_TRUE(clash.error().text.starts_with(kCreateIndexFailed)) << clash.error().text;
}

TEST_F(Blocks, FindOneAnswersTheFirstMatchOrNothing) {
  auto newest =
      blocks().find_one(Document{}, {.sort = newest_first(), .skip = 0, .limit = std::nullopt});
  ASSERT_TRUE(newest) << newest.error().text;
  // The result has two layers: the outer one tells whether the query ran, the inner one whether a
  // document matched. No match is therefore a success holding nothing, as the next two queries
  // show.
  ASSERT_TRUE(*newest);
  EXPECT_EQ(text_at(**newest, "header.hash"), "h5");

  auto missing = blocks().find_one(by("header.hash", "nope"));
  ASSERT_TRUE(missing) << missing.error().text;
  EXPECT_FALSE(*missing);

  // A collection that was never created reads as empty, not as an error.
  auto empty = database().collection("absent").find_one(Document{});
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_FALSE(*empty);
}

TEST_F(Blocks, CursorDocumentsAreWholeBsonBytes) {
  auto cursor = blocks().find(by("header.hash", "h2"));
  ASSERT_TRUE(cursor) << cursor.error().text;
  auto documents = drain(*cursor);
  ASSERT_EQ(documents.size(), 1u);
  // What a record reader receives: one self-contained document, _id first.
  auto reread = Document::from_bytes(documents[0].bytes());
  ASSERT_TRUE(reread) << reread.error().text;
  bson_iter_t iter;
  ASSERT_TRUE(bson_iter_init(&iter, reread->get()));
  // A fresh iterator stands before the first element, so it has to advance once before its key can
  // be read. SetUp gave the blocks no _id; it was added on insertion.
  ASSERT_TRUE(bson_iter_next(&iter));
  EXPECT_STREQ(bson_iter_key(&iter), "_id");
}

TEST_F(DevDatabase, InsertManyStoresEveryDocumentInOrder) {
  // More than one batch of the driver's, so the split it makes is covered too.
  const Collection numbers = database().collection("numbers");
  std::vector<Document> documents;
  for (int i = 0; i < 1'500; ++i) documents.push_back(Document().append_int32("n", i));
  ASSERT_TRUE(numbers.insert_many(documents));
  EXPECT_TRUE(numbers.insert_many({})) << "nothing to insert is no failure";

  auto cursor = numbers.find(Document{});
  ASSERT_TRUE(cursor) << cursor.error().text;
  const std::vector<Document> stored = drain(*cursor);
  ASSERT_EQ(stored.size(), documents.size());
  // Samples positions 0, 499, 998 and 1497, which spreads the check over the whole range. Since n
  // was set to the insertion index, n equals the position only if order was kept.
  for (std::size_t i = 0; i < stored.size(); i += 499) {
    bson_iter_t iter;
    ASSERT_TRUE(bson_iter_init_find(&iter, stored[i].get(), "n"));
    EXPECT_EQ(bson_iter_int32(&iter), static_cast<std::int32_t>(i));
  }
}

TEST_F(DevDatabase, CursorThatLosesItsCollectionFailsMidRead) {
  // The first batch holds 101 documents; the rest needs the server's cursor, which a drop ends.
  const Collection blocks = database().collection("Blocks");
  // 120 documents leave 19 beyond the first batch, so the cursor cannot finish from what it
  // already holds.
  for (int i = 0; i < 120; ++i) {
    ASSERT_TRUE(blocks.insert_one(Document().append_int32("n", i)));
  }
  auto cursor = blocks.find(Document{});
  ASSERT_TRUE(cursor) << cursor.error().text;
  // Reads exactly the first batch. Stopping here matters: one more read would fetch the rest
  // before the drop, and nothing would fail.
  for (int i = 0; i < 101; ++i) {
    auto next = cursor->next();
    ASSERT_TRUE(next && *next) << i;
  }
  ASSERT_TRUE(database().drop());

  auto failed = cursor->next();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text.starts_with(kCursorFailed)) << failed.error().text;
  // The error is reported once; after it the cursor answers as if at its end. A caller must
  // therefore act on the error when it comes and not take the later end for a complete read.
  auto after = cursor->next();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

TEST_F(DevDatabase, RegexFilterOnAddr) {
  const Collection relays = database().collection("relays");
  for (const char* addr : {"/ip4/127.0.0.1/tcp/4001/p2p/12D3A", "/dns4/relay.test/tcp/443/wss",
                           "/ip4/127.0.0.2/tcp/4001"}) {
    ASSERT_TRUE(relays.insert_one(by("addr", addr)));
  }
  Document regex;
  // Anchored at the start only, so the first address matches despite its /p2p/ tail, and so does
  // the third. The /dns4/ address does not, which leaves 2.
  regex.append_utf8("$regex", "^/ip4/.*/tcp/4001");
  Document filter;
  filter.append_document("addr", regex);

  auto count = relays.count_documents(filter);
  ASSERT_TRUE(count) << count.error().text;
  EXPECT_EQ(*count, 2);
  auto cursor = relays.find(filter);
  ASSERT_TRUE(cursor) << cursor.error().text;
  EXPECT_EQ(drain(*cursor).size(), 2u);
}

TEST_F(DevDatabase, UpdateOneSetsFieldsOfOneDocumentAndNeverInserts) {
  const Collection validators = database().collection("validators");
  for (int i = 0; i < 2; ++i) {
    // Two documents share the peerid, so the filter used below matches both and the test can see
    // that only one is changed.
    ASSERT_TRUE(validators.insert_one(
        Document().append_utf8("peerid", "A").append_int64("waiting", 0).append_utf8("ip", "x")));
  }

  // The new values are passed as plain fields, without an update operator.
  auto updated = validators.update_one(by("peerid", "A"), Document().append_int64("waiting", 9));
  ASSERT_TRUE(updated) << updated.error().text;
  EXPECT_EQ(updated->matched, 1);
  EXPECT_EQ(updated->modified, 1);
  Document nine;
  nine.append_int64("waiting", 9);
  auto nines = validators.count_documents(nine);
  ASSERT_TRUE(nines);
  EXPECT_EQ(*nines, 1);
  // $set leaves the other fields alone.
  auto kept = validators.count_documents(by("ip", "x"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, 2);

  auto none = validators.update_one(by("peerid", "B"), Document().append_int64("waiting", 1));
  ASSERT_TRUE(none) << none.error().text;
  // No match is a success with matched at 0. The total below, still 2, shows that no document was
  // inserted in its place.
  EXPECT_EQ(none->matched, 0);
  auto total = validators.count_documents(Document{});
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 2);
}

TEST_F(DevDatabase, DeleteOneAndDeleteMany) {
  const Collection outnodes = database().collection("outnodes");
  for (const char* peer : {"A", "A", "B"}) {
    ASSERT_TRUE(outnodes.insert_one(by("peerid", peer)));
  }
  // The steps run in order on one collection, and each starts from what the previous one left: 3
  // documents, then 2, 2, 0 and 0. Moving a step changes the numbers expected after it.
  const struct {
    const char* name;
    bool many;
    Document filter;
    std::int64_t deleted;
    std::int64_t left;
  } steps[] = {
      {"one of two matches", false, by("peerid", "A"), 1, 2},
      {"no match", false, by("peerid", "C"), 0, 2},
      {"every document", true, Document{}, 2, 0},
      {"empty collection", true, Document{}, 0, 0},
  };
  for (const auto& step : steps) {
    auto deleted = step.many ? outnodes.delete_many(step.filter) : outnodes.delete_one(step.filter);
    ASSERT_TRUE(deleted) << step.name << ": " << deleted.error().text;
    EXPECT_EQ(*deleted, step.deleted) << step.name;
    auto left = outnodes.count_documents(Document{});
    ASSERT_TRUE(left) << step.name;
    EXPECT_EQ(*left, step.left) << step.name;
  }
}

TEST_F(DevDatabase, DropRemovesEveryCollection) {
  ASSERT_TRUE(database().collection("relay").insert_one(by("addr", "a")));
  ASSERT_TRUE(database().collection("persons").insert_one(by("wallet", "w")));
  ASSERT_TRUE(database().drop());
  for (const char* name : {"relay", "persons"}) {
    // Counting in a dropped collection gives 0 and no error, so success alone would not prove the
    // drop; the value must be checked.
    auto count = database().collection(name).count_documents(Document{});
    ASSERT_TRUE(count) << count.error().text;
    EXPECT_EQ(*count, 0) << name;
  }
}

TEST_F(DevDatabase, RefusedCommandsAndUnbuiltDocumentsAreErrors) {
  const Collection relays = database().collection("relays");
  const Document same_id = Document().append_utf8("_id", "r1");
  ASSERT_TRUE(relays.insert_one(same_id));
  auto refused = relays.insert_one(same_id);
  ASSERT_FALSE(refused);
  // A refusal for a key that a unique index holds has its kind: it tells the caller the document
  // is there already.
  EXPECT_EQ(refused.error().kind, ErrorKind::kDuplicateKey) << refused.error().text;
  EXPECT_TRUE(refused.error().text.starts_with(kInsertFailed)) << refused.error().text;

  Document unbuilt;
  // The explicit length of 3 keeps the NUL inside the key; built from the literal alone, the
  // string would end after "a".
  unbuilt.append_utf8(std::string("a\0b", 3), "v");
  auto inserted = relays.insert_one(unbuilt);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().text, kDocumentNotBuilt);
  auto count = relays.count_documents(Document{});
  ASSERT_TRUE(count);
  // Only r1 is stored: neither the duplicate nor the unbuilt document left anything behind.
  EXPECT_EQ(*count, 1);
}

TEST_F(DevDatabase, CommandAnswersTheRepliesOfTheDatabaseAndRefusesAnUnknownOne) {
  ASSERT_TRUE(database().collection("relays").insert_one(Document().append_utf8("_id", "r1")));
  auto counted = database().command(Document().append_utf8("count", "relays"));
  ASSERT_TRUE(counted) << counted.error().text;
  bson_iter_t n;
  // The count command puts its total in "n". Reading it with bson_iter_as_int64 accepts either
  // integer width.
  ASSERT_TRUE(bson_iter_init_find(&n, counted->get(), "n"));
  EXPECT_EQ(bson_iter_as_int64(&n), 1);

  auto refused = database().command(Document().append_int32("noSuchCommand", 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::kRefused) << refused.error().text;
  EXPECT_TRUE(refused.error().text.starts_with(kCommandFailed)) << refused.error().text;
}

TEST_F(DevDatabase, PingAnswers) {
  auto client = Client::connect(testing::dev_database_uri());
  ASSERT_TRUE(client);
  auto pinged = client->ping();
  EXPECT_TRUE(pinged) << pinged.error().text;
}

TEST_F(DevDatabase, AClosedClientLeavesNothingOnStandardError) {
  // A client of its own, used and dropped, is closed by the end of the scope: the pool's close
  // asks the server to end the sessions the insert used.
  ::testing::internal::CaptureStderr();
  {
    auto client = Client::connect(testing::dev_database_uri());
    ASSERT_TRUE(client);
    // Uses the fixture's database name, so TearDown drops what this second client writes. The
    // handles share the client's pool, which closes only once they are gone too; all of them end
    // with this scope, before the captured output is read.
    const Collection relays = client->database(database().name()).collection("relays");
    EXPECT_TRUE(relays.insert_one(Document().append_utf8("_id", "r1")));
  }
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace mongo
