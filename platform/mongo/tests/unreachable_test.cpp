// Without a server every operation ends in an error value once server selection gives up; none
// may crash or wait without end.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/mongo/client.hpp"
#include "platform/mongo/tests/closed_port.hpp"

namespace mongo {
namespace {

using testing::closed_loopback_port;

// Brings results of different value types to one signature so that a single table can hold them
// all: empty on success, a copy of the error otherwise.
template <typename T>
std::optional<Error> error_of(const std::expected<T, Error>& result) {
  return result ? std::nullopt : std::optional(result.error());
}

TEST(Unreachable, EveryOperationFailsAsUnavailable) {
  // Connecting succeeds although nothing listens on the port; the failure shows only once an
  // operation needs a server. Each operation may wait out server selection separately, so the 100
  // ms limit keeps the whole table quick.
  auto client = Client::connect("mongodb://127.0.0.1:" + std::to_string(closed_loopback_port()) +
                                "/?serverSelectionTimeoutMS=100");
  ASSERT_TRUE(client) << client.error().text;
  const Collection collection = client->database("mvtest_unreachable").collection("Blocks");
  Document filter;
  filter.append_utf8("peerid", "x");
  FindOptions primary;
  primary.from_primary = true;

  // The lambdas capture client, collection, filter and options by reference, which holds because
  // they run before this test body returns.
  const struct {
    const char* name;
    std::function<std::optional<Error>()> run;
  } operations[] = {
      {"ping", [&] { return error_of(client->ping()); }},
      {"database ping", [&] { return error_of(client->database("mvtest_unreachable").ping()); }},
      {"majority insert_one",
       [&] { return error_of(collection.insert_one(filter, WriteOptions{.majority = true})); }},
      {"primary find", [&] { return error_of(collection.find(filter, primary)); }},
      {"drop", [&] { return error_of(client->database("mvtest_unreachable").drop()); }},
      {"find", [&] { return error_of(collection.find(filter)); }},
      {"find_one", [&] { return error_of(collection.find_one(filter)); }},
      {"insert_one", [&] { return error_of(collection.insert_one(filter)); }},
      {"update_one", [&] { return error_of(collection.update_one(filter, filter)); }},
      {"delete_one", [&] { return error_of(collection.delete_one(filter)); }},
      {"delete_many", [&] { return error_of(collection.delete_many(filter)); }},
      {"count_documents", [&] { return error_of(collection.count_documents(filter)); }},
      {"aggregate",
       [&] {
         const Document stages[] = {Document().append_document("$match", filter)};
         return error_of(collection.aggregate(stages));
       }},
  };
  for (const auto& operation : operations) {
    const std::optional<Error> error = operation.run();
    // Stops the test at an operation that succeeded, since the checks below dereference the
    // optional. Those only record a mismatch, so the remaining operations still run.
    ASSERT_TRUE(error) << operation.name;
    EXPECT_EQ(error->kind, ErrorKind::kUnavailable) << operation.name << ": " << error->text;
    // The kind alone would also accept some other cause of unavailability; the text pins the
    // failure to server selection.
    EXPECT_NE(error->text.find("No suitable servers found"), std::string::npos)
        << operation.name << ": " << error->text;
  }
}

// Writes ask a majority for their acknowledgement where the address names a replica set.
TEST(Unreachable, TheAddressTellsWhetherItNamesAReplicaSet) {
  const std::string server = "mongodb://127.0.0.1:" + std::to_string(closed_loopback_port());
  // Only the replicaSet option makes the answer true; a bare address and one with a trailing slash
  // both give false. Nothing listens on the port, so the answer cannot come from a server.
  for (const auto& [uri, named] : {std::pair{server, false}, std::pair{server + "/", false},
                                   std::pair{server + "/?replicaSet=rs0", true}}) {
    auto client = Client::connect(uri);
    ASSERT_TRUE(client) << client.error().text;
    EXPECT_EQ(client->database("mvtest_unreachable").names_replica_set(), named) << uri;
  }
}

// Sets no selection timeout, so the ping ends only if the default wait is finite.
TEST(Unreachable, DefaultSelectionWaitEndsTheAttempt) {
  auto client = Client::connect("mongodb://127.0.0.1:" + std::to_string(closed_loopback_port()));
  ASSERT_TRUE(client) << client.error().text;
  auto pinged = client->ping();
  ASSERT_FALSE(pinged);
  EXPECT_EQ(pinged.error().kind, ErrorKind::kUnavailable) << pinged.error().text;
}

TEST(Unreachable, MalformedAddressIsRefusedAtConnect) {
  for (const char* uri : {"", "localhost:27017", "mongodb://", "mongodb://host:notaport"}) {
    auto client = Client::connect(uri);
    ASSERT_FALSE(client) << uri;
    EXPECT_EQ(client.error().kind, ErrorKind::kInvalidArgument) << uri;
    EXPECT_TRUE(client.error().text.starts_with(kInvalidUri)) << client.error().text;
  }
}

}  // namespace
}  // namespace mongo
