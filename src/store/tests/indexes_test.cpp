// The queries the node makes per block or per message, each answered from one of the chain's
// indexes (create_chain_indexes), as the server's own query plan (explain) shows; and the same
// answers with the indexes as a full scan would give, on the server the suites run against.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/store/collections.hpp"

namespace store {
namespace {

mongo::Document json(std::string_view text) {
  auto document = mongo::Document::from_json(text);
  EXPECT_TRUE(document) << text;
  return document ? std::move(*document) : mongo::Document();
}

// Whether a plan reads through an index and neither scans the collection nor sorts in memory:
// MongoDB names its stages (IXSCAN, COLLSCAN, SORT); the development database passes on its
// SQL storage's plan, whose steps read "SEARCH/SCAN <table> USING INDEX ..." when an index
// serves them, "SCAN <table>" alone for a full scan and "USE TEMP B-TREE" for a sort (steps such
// as "MULTI-INDEX OR" only group the reads under them).
bool served_by_index(const std::string& plan) {
  const bool mongodb_index = plan.find("IXSCAN") != std::string::npos;
  const bool mongodb_scan = plan.find("COLLSCAN") != std::string::npos ||
                            plan.find("\"stage\" : \"SORT\"") != std::string::npos;
  if (mongodb_index || mongodb_scan) return mongodb_index && !mongodb_scan;
  if (plan.find("TEMP B-TREE") != std::string::npos) return false;
  bool through_index = false;
  for (std::size_t at = plan.find("detail="); at != std::string::npos;
       at = plan.find("detail=", at + 1)) {
    const std::string step = plan.substr(at, plan.find('"', at) - at);
    if (!step.starts_with("detail=SEARCH") && !step.starts_with("detail=SCAN")) continue;
    if (step.find("USING INDEX") == std::string::npos &&
        step.find("USING COVERING INDEX") == std::string::npos) {
      return false;
    }
    through_index = true;
  }
  return through_index;
}

class ChainIndexes : public mongo::testing::DevDatabase {
 protected:
  void SetUp() override {
    DevDatabase::SetUp();
    ASSERT_TRUE(create_chain_indexes(database()));
  }
  void store(std::string_view collection, std::initializer_list<std::string_view> documents) {
    for (std::string_view text : documents) {
      ASSERT_TRUE(database().collection(collection).insert_one(json(text))) << text;
    }
  }
  // The explained plan of a find (queryPlanner verbosity), as relaxed JSON.
  std::string plan_of(std::string_view find) {
    auto answer = database().command(
        json(R"({"explain": )" + std::string(find) + R"(, "verbosity": "queryPlanner"})"));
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

TEST_F(ChainIndexes, EveryQueryOfABlockOrAMessageIsServedByAnIndex) {
  store(kBlocks, {R"({"header": {"number": {"$numberLong": "1"}, "hash": "h1"}})",
                  R"({"header": {"number": {"$numberLong": "2"}, "hash": "h2"}})"});
  store(kValidators, {R"({"peerid": "p1", "waiting": {"$numberLong": "1"}})",
                      R"({"peerid": "p2", "waiting": {"$numberLong": "2"}})"});
  store(kPersons, {R"({"wallet": "w1"})", R"({"wallet": "w2"})"});
  store(kRelays, {R"({"wallet": "w1"})", R"({"wallet": "w2"})"});
  store(kOutnodes, {R"({"peerid": "p3"})", R"({"peerid": "p4"})"});
  struct Case {
    const char* query;
    const char* find;
  };
  const Case cases[] = {
      {"the newest block (at start and after a restore)",
       R"({"find": "Blocks", "filter": {}, "sort": {"header.number": -1}, "limit": 1})"},
      {"a page of the latest blocks",
       R"({"find": "Blocks", "filter": {}, "sort": {"header.number": -1},
           "skip": {"$numberLong": "4"}, "limit": {"$numberLong": "4"}})"},
      {"a block by its hash (sync, handshake)",
       R"({"find": "Blocks", "filter": {"header.hash": "h2"}, "limit": 1})"},
      {"a producer's wallet and waiting counter",
       R"({"find": "validators", "filter": {"peerid": "p2"}})"},
      {"the leader's candidates",
       R"({"find": "validators", "filter": {"waiting": {"$numberLong": "1"}}})"},
      {"a balance", R"({"find": "persons", "filter": {"wallet": "w2"}, "limit": 1})"},
      {"a relay announcement", R"({"find": "relays", "filter": {"wallet": "w2"}, "limit": 1})"},
      {"a validator announcement from a departed peer",
       R"({"find": "outnodes", "filter": {"peerid": "p4"}, "limit": 1})"},
  };
  for (const Case& c : cases) {
    const std::string plan = plan_of(c.find);
    EXPECT_TRUE(served_by_index(plan)) << c.query << ": " << plan;
  }
}

TEST_F(ChainIndexes, IndexedFindsAnswerWhatAFullScanAnswers) {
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

}  // namespace
}  // namespace store
