// The queries the node repeats (per block, per message, per handed-over block), each answered
// from one of the chain's indexes (create_chain_indexes), as the server's own query plan
// (explain) shows, the writes of every repeated delete and update included, and each a full scan
// without them; and the same answers with the indexes as a full scan would give, on the server the
// suites run against.
#include "src/store/indexes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/store/blocks.hpp"
#include "src/store/collections.hpp"
#include "src/store/tests/db_fixture.hpp"
#include "src/store/transactions.hpp"
#include "src/store/validators.hpp"

namespace store {
namespace {

using testing::sample_block;
using testing::StoreDb;

mongo::Document json(std::string_view text) {
  auto document = mongo::Document::from_json(text);
  EXPECT_TRUE(document) << text;
  return document ? std::move(*document) : mongo::Document();
}

// Whether a plan reads through an index and neither scans the collection nor sorts in memory:
// MongoDB names its stages (IXSCAN, COLLSCAN, SORT); the development database passes on its
// SQL storage's plan, whose steps read "SEARCH <table> USING INDEX ..." when an index finds the
// rows, "SCAN <table> USING INDEX ..." when the rows are read in the index's order (served only
// when a limit stops that read: "limitPushdown" true, else it reads the whole index), "SCAN
// <table>" alone for a full scan and "USE TEMP B-TREE" for a sort (steps such as "MULTI-INDEX
// OR" only group the reads under them). A delete or an update runs in two halves there: the query
// finds the documents, then the write removes or replaces each by its `_id`; the plan of that
// write ("WritePlan", beside the query's "Plan") must be served by the `_id` index too, and a plan
// without it explains only half. MongoDB's plan of a write is one tree, its reads beneath it.
bool served_by_index(const std::string& plan, bool writes) {
  const bool mongodb_index = plan.find("IXSCAN") != std::string::npos;
  const bool mongodb_scan = plan.find("COLLSCAN") != std::string::npos ||
                            plan.find("\"stage\" : \"SORT\"") != std::string::npos;
  if (mongodb_index || mongodb_scan) return mongodb_index && !mongodb_scan;
  if (plan.find("TEMP B-TREE") != std::string::npos) return false;
  if (writes && plan.find("\"WritePlan\"") == std::string::npos) return false;
  bool through_index = false;
  for (std::size_t at = plan.find("detail="); at != std::string::npos;
       at = plan.find("detail=", at + 1)) {
    const std::string step = plan.substr(at, plan.find('"', at) - at);
    if (!step.starts_with("detail=SEARCH") && !step.starts_with("detail=SCAN")) continue;
    if (step.find("USING INDEX") == std::string::npos &&
        step.find("USING COVERING INDEX") == std::string::npos) {
      return false;
    }
    if (step.starts_with("detail=SCAN") &&
        plan.find(R"("limitPushdown" : true)") == std::string::npos) {
      return false;
    }
    through_index = true;
  }
  return through_index;
}

// The filter `any_of` makes of `count` hashes "h0", "h1", ..., as JSON.
std::string any_of_hashes(std::string_view path, std::size_t count) {
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < count; ++i) hashes.push_back("h" + std::to_string(i));
  const std::vector<std::string_view> views(hashes.begin(), hashes.end());
  return any_of(path, views).to_json();
}

std::string smallest_waiting_json() {
  std::string stages;
  for (const mongo::Document& stage : smallest_waiting_pipeline()) {
    stages += (stages.empty() ? "" : ", ") + stage.to_json();
  }
  return "[" + stages + "]";
}

struct Query {
  const char* what;
  std::string command;  // the command as the node sends it, explained as it stands
  bool by_id = false;   // served by the `_id` index every collection has

  bool writes() const {
    return command.starts_with(R"({"delete")") || command.starts_with(R"({"update")");
  }
};

// Every query the node repeats, in the forms it sends them (its own filters and pipeline where it
// builds them).
std::vector<Query> repeated_queries() {
  return {
      {"the newest block (block making, at start and after a restore)",
       R"({"find": "Blocks", "filter": {}, "sort": )" + newest_first().to_json() +
           R"(, "limit": {"$numberLong": "1"}})"},
      {"a page of the latest blocks",
       R"({"find": "Blocks", "filter": {}, "sort": )" + newest_first().to_json() +
           R"(, "skip": {"$numberLong": "4"}, "limit": {"$numberLong": "4"}})"},
      {"a block by its hash (sync, handshake)",
       R"({"find": "Blocks", "filter": {"header.hash": "h2"}, "limit": 1})"},
      {"which of a batch of handed-over blocks are stored (handshake)",
       R"({"find": "Blocks", "filter": )" + any_of_hashes("header.hash", kBlocksPerBatch) + "}"},
      {"a producer's wallet and waiting counter",
       R"({"find": "validators", "filter": {"peerid": "p2"}})"},
      {"the smallest waiting counter (leader choice)",
       R"({"aggregate": "validators", "pipeline": )" + smallest_waiting_json() +
           R"(, "cursor": {}})"},
      {"the leader's candidates",
       R"({"find": "validators", "filter": {"waiting": {"$numberLong": "1"}}})"},
      {"a producer's new waiting counter",
       R"({"update": "validators", "updates": [{"q": {"peerid": "p2"},
           "u": {"$set": {"waiting": {"$numberLong": "3"}}}, "multi": false}]})"},
      {"a departed validator",
       R"({"delete": "validators", "deletes": [{"q": {"peerid": "p2"}, "limit": 1}]})"},
      {"a batch of pending transactions read back (after a restore)",
       R"({"delete": "transactions", "deletes": [{"q": )" +
           any_of_hashes("hash", kTransactionsPerDelete) + R"(, "limit": 0}]})"},
      {"a balance", R"({"find": "persons", "filter": {"wallet": "w2"}, "limit": 1})"},
      {"a relay announcement", R"({"find": "relays", "filter": {"wallet": "w2"}, "limit": 1})"},
      {"a validator announcement from a departed peer",
       R"({"find": "outnodes", "filter": {"peerid": "p4"}, "limit": 1})"},
      {"which of a block's hashes the kept ledger holds",
       R"({"find": "ledger_hashes", "filter": )" + any_of_hashes("hash", kBlocksPerBatch) + "}"},
      {"a hash the kept ledger takes",
       R"({"update": "ledger_hashes", "updates": [{"q": {"hash": "h2"},
           "u": {"$set": {"hash": "h2"}}, "upsert": true}]})"},
      {"a balance the kept ledger takes",
       R"({"update": "ledger", "updates": [{"q": {"_id": "w2"},
           "u": {"$set": {"balance": "1.5"}}, "upsert": true}]})",
       true},
      {"the kept ledger's head",
       R"({"update": "ledger_head", "updates": [{"q": {"_id": "head"},
           "u": {"$set": {"hash": "h2"}}, "upsert": true}]})",
       true},
  };
}

class ChainIndexes : public mongo::testing::DevDatabase {
 protected:
  void store(std::string_view collection, std::initializer_list<std::string_view> documents) {
    for (std::string_view text : documents) {
      ASSERT_TRUE(database().collection(collection).insert_one(json(text))) << text;
    }
  }
  // Two documents in every collection the queries read, so that each collection exists.
  void store_some() {
    store(kBlocks, {R"({"header": {"number": {"$numberLong": "1"}, "hash": "h1"}})",
                    R"({"header": {"number": {"$numberLong": "2"}, "hash": "h2"}})"});
    store(kValidators, {R"({"peerid": "p1", "waiting": {"$numberLong": "1"}})",
                        R"({"peerid": "p2", "waiting": {"$numberLong": "2"}})"});
    store(kPersons, {R"({"wallet": "w1"})", R"({"wallet": "w2"})"});
    store(kRelays, {R"({"wallet": "w1"})", R"({"wallet": "w2"})"});
    store(kOutnodes, {R"({"peerid": "p3"})", R"({"peerid": "p4"})"});
    store(kTransactions, {R"({"hash": "h1"})", R"({"hash": "h2"})"});
    store(kLedgerHashes, {R"({"hash": "h1"})", R"({"hash": "h2"})"});
    store(kLedger, {R"({"_id": "w1", "balance": "1"})", R"({"_id": "w2", "balance": "2"})"});
    store(kLedgerHead, {R"({"_id": "head", "hash": "h1"})", R"({"_id": "other"})"});
  }
  // The explained plan of a command (queryPlanner verbosity), as relaxed JSON.
  std::string plan_of(const std::string& command) {
    auto answer =
        database().command(json(R"({"explain": )" + command + R"(, "verbosity": "queryPlanner"})"));
    EXPECT_TRUE(answer) << (answer ? "" : answer.error().text);
    return answer ? answer->to_json() : std::string();
  }
  std::vector<std::string> texts(const std::string& collection, std::string_view filter,
                                 const mongo::FindOptions& options, const char* path) {
    auto cursor = database().collection(collection).find(json(filter), options);
    EXPECT_TRUE(cursor);
    std::vector<std::string> found;
    if (!cursor) return found;
    for (const mongo::Document& document : mongo::testing::drain(*cursor)) {
      found.push_back(mongo::testing::text_at(document, path));
    }
    return found;
  }
};

TEST_F(ChainIndexes, EveryRepeatedQueryIsServedByAnIndex) {
  ASSERT_TRUE(create_chain_indexes(database()));
  store_some();
  for (const Query& query : repeated_queries()) {
    const std::string plan = plan_of(query.command);
    EXPECT_TRUE(served_by_index(plan, query.writes())) << query.what << ": " << plan;
  }
}

// What the check above tells a full scan by: without the indexes every one of them is one, but
// those along `_id`.
TEST_F(ChainIndexes, WithoutTheIndexesEveryRepeatedQueryIsAFullScan) {
  store_some();
  for (const Query& query : repeated_queries()) {
    if (query.by_id) continue;
    const std::string plan = plan_of(query.command);
    EXPECT_FALSE(served_by_index(plan, query.writes())) << query.what << ": " << plan;
  }
}

TEST_F(ChainIndexes, IndexedFindsAnswerWhatAFullScanAnswers) {
  ASSERT_TRUE(create_chain_indexes(database()));
  // Equality matches every numeric type of the same value and an array that holds it, never a
  // string of its digits; a missing field sorts below every number.
  store(kValidators,
        {R"({"peerid": "int64", "waiting": {"$numberLong": "5"}})",
         R"({"peerid": "int32", "waiting": {"$numberInt": "5"}})",
         R"({"peerid": "double", "waiting": {"$numberDouble": "5.0"}})",
         R"({"peerid": "array", "waiting": [{"$numberLong": "7"}, {"$numberLong": "5"}]})",
         R"({"peerid": "text", "waiting": "5"})", R"({"peerid": "none"})",
         R"({"peerid": "other", "waiting": {"$numberLong": "6"}})"});
  std::vector<std::string> five =
      texts(std::string(kValidators), R"({"waiting": {"$numberLong": "5"}})", {}, "peerid");
  std::sort(five.begin(), five.end());
  EXPECT_EQ(five, (std::vector<std::string>{"array", "double", "int32", "int64"}));
  EXPECT_EQ(texts(std::string(kValidators), R"({"peerid": "text"})", {}, "peerid"),
            (std::vector<std::string>{"text"}));

  store(kBlocks, {R"({"header": {"number": {"$numberLong": "3"}, "hash": "h3"}})",
                  R"({"header": {"number": {"$numberLong": "10"}, "hash": "h10"}})",
                  R"({"header": {"number": {"$numberLong": "2"}, "hash": "h2"}})",
                  R"({"header": {"hash": "unnumbered"}})",
                  R"({"header": {"number": {"$numberLong": "9"}, "hash": "h9"}})"});
  const mongo::FindOptions page{.sort = newest_first(), .skip = 1, .limit = 2};
  EXPECT_EQ(texts(std::string(kBlocks), "{}", page, "header.hash"),
            (std::vector<std::string>{"h9", "h3"}));
  const mongo::FindOptions oldest{.sort = json(R"({"header.number": 1})"), .limit = 2};
  EXPECT_EQ(texts(std::string(kBlocks), "{}", oldest, "header.hash"),
            (std::vector<std::string>{"unnumbered", "h2"}));
  EXPECT_EQ(texts(std::string(kBlocks), R"({"header.hash": "h10"})", {}, "header.hash"),
            (std::vector<std::string>{"h10"}));
}

// The smallest counter along the index is the one $min gives over the whole collection: numbers
// of every type compared by value, before texts; a missing counter or null counts for nothing;
// validators without any counter, or a minimum of another type than Int64, are unreadable.
TEST_F(ChainIndexes, TheSmallestWaitingIsTheMinimumOverTheWholeCollection) {
  struct Case {
    std::vector<std::string_view> validators;
    std::optional<std::int64_t> value;
    bool unreadable;
  };
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{R"({"waiting": {"$numberLong": "9"}})", R"({"waiting": {"$numberLong": "4"}})",
        R"({"waiting": {"$numberLong": "7"}})"},
       4,
       false},
      {{R"({"waiting": null})", R"({"peerid": "none"})", R"({"waiting": {"$numberLong": "6"}})",
        R"({"waiting": "1"})"},
       6,
       false},
      {{R"({"waiting": {"$numberLong": "-3"}})", R"({"waiting": {"$numberLong": "0"}})"},
       -3,
       false},
      {{R"({"waiting": {"$numberInt": "5"}})", R"({"waiting": {"$numberLong": "6"}})"},
       std::nullopt,
       true},
      {{R"({"waiting": {"$numberDouble": "2.5"}})", R"({"waiting": {"$numberLong": "3"}})"},
       std::nullopt,
       true},
      {{R"({"peerid": "none"})", R"({"waiting": null})"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(database().drop());
    ASSERT_TRUE(create_chain_indexes(database()));
    for (std::string_view validator : c.validators) {
      ASSERT_TRUE(database().collection(kValidators).insert_one(json(validator)));
    }
    auto smallest = smallest_waiting(database());
    ASSERT_TRUE(smallest);
    EXPECT_EQ(smallest->value, c.value) << c.validators.size();
    EXPECT_EQ(smallest->unreadable, c.unreadable) << c.validators.size();
  }
}

// Which of many hashes are stored, and the deletes of many, in batches of a query each: exactly
// the documents whose hash is one of them (also in an array), never a number or another text.
TEST_F(ChainIndexes, ManyHashesFindAndDeleteExactlyTheirDocuments) {
  ASSERT_TRUE(create_chain_indexes(database()));
  const std::size_t count = 2 * kTransactionsPerDelete + 5;
  std::vector<records::Transaction> pending(count);
  std::vector<mongo::Document> documents;
  for (std::size_t i = 0; i < count; ++i) {
    pending[i].hash = "t" + std::to_string(i);
    documents.push_back(json(R"({"hash": ")" + pending[i].hash + R"("})"));
  }
  ASSERT_TRUE(database().collection(kTransactions).insert_many(documents));
  store(kTransactions, {R"({"hash": "kept"})", R"({"hash": ["other", "t7"]})",
                        R"({"hash": {"$numberLong": "7"}})", R"({"other": "t1"})"});
  ASSERT_TRUE(delete_pending_transactions(database(), pending));
  EXPECT_EQ(database().collection(kTransactions).count_documents(mongo::Document()), 3);
  EXPECT_EQ(texts(std::string(kTransactions), "{}", {}, "hash"),
            (std::vector<std::string>{"kept", "", ""}));

  std::vector<records::Block> handed(count);
  std::vector<const records::Block*> stored;
  for (std::size_t i = 0; i < count; ++i) {
    handed[i].header.hash = "b" + std::to_string(i);
    if (i % 3 == 0) stored.push_back(&handed[i]);
  }
  ASSERT_TRUE(insert_blocks(database(), stored));
  auto found = stored_block_hashes(database(), handed);
  ASSERT_TRUE(found);
  std::set<std::string> expected;
  for (const records::Block* block : stored) expected.insert(block->header.hash);
  EXPECT_EQ(*found, expected);
}

// A hash names one block: once the chain's indexes are made, the server refuses a second copy of
// a stored block, and says it is a duplicate (what a store run again after a lost answer meets).
TEST_F(StoreDb, TheHashIndexRefusesASecondCopyOfABlock) {
  ASSERT_TRUE(create_chain_indexes(database()));
  const auto block = sample_block(1, 2);
  ASSERT_TRUE(insert_block(database(), block));
  const auto again = insert_block(database(), block);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::kDuplicate);
  EXPECT_EQ(database().collection(kBlocks).count_documents(mongo::Document()), 1);
}

// A store that cannot take the unique hash index (a restored dump or an older store) keeps a
// plain one, the other indexes are made all the same, and the refusal is the answer (which the
// node logs): no start-up fails for it.
TEST_F(StoreDb, AStoreThatCannotTakeTheUniqueHashIndexKeepsAPlainOne) {
  const struct {
    const char* name;
    bool twice;        // the same block stored twice
    bool plain_index;  // a plain index named as the unique one
  } cases[] = {{"blocks that share a hash", true, false},
               {"a plain index of that name", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(database().drop());
    const auto block = sample_block(1, 2);
    ASSERT_TRUE(insert_block(database(), block));
    if (c.twice) {
      ASSERT_TRUE(insert_block(database(), block));
    }
    if (c.plain_index) {
      mongo::Document keys;
      keys.append_int32("header.hash", 1);
      ASSERT_TRUE(database().collection(kBlocks).create_index(keys, "header_hash"));
    }

    // MongoDB refuses a unique index under the name of a plain one; the development database
    // takes the name for the index it has. Either way the plain index serves.
    const auto made = create_chain_indexes(database());
    if (c.twice) {
      EXPECT_FALSE(made);
    }
    const auto indexes = [&](std::string_view collection) {
      mongo::Document list;
      list.append_utf8("listIndexes", collection);
      auto answer = database().command(list);
      EXPECT_TRUE(answer) << (answer ? "" : answer.error().text);
      return answer ? answer->to_json() : std::string();
    };
    const std::string blocks = indexes(kBlocks);
    EXPECT_NE(blocks.find("header_hash"), std::string::npos) << blocks;
    EXPECT_EQ(blocks.find("unique"), std::string::npos) << blocks;
    EXPECT_NE(indexes(kOutnodes).find("peerid"), std::string::npos) << "the indexes after it";
    EXPECT_EQ(newest_block(database()).value()->header.hash, block.header.hash);
  }
}

}  // namespace
}  // namespace store
