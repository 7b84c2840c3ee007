// Validator removal against the development database.
#include "src/chain/validator_removal.hpp"

#include <gtest/gtest.h>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/documents.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/store/validators.hpp"

namespace chain {
namespace {

using records::testing::random_peer_id;

// The tests compare whole-collection counts such as 0 and 3, so each one relies on starting with
// both collections empty.
class RemoveValidator : public mongo::testing::DevDatabase {
 protected:
  base::testing::RecordingSink sink_;
  std::int64_t validators() { return *store::testing::count_validators(database()); }
  std::int64_t outnodes() { return *store::testing::count_outnodes(database()); }
};

// Covers a stored peer and an unknown one. The second removal of the unknown peer shows that
// departures are not merged: 1 + 1 + 1 gives the three outnodes.
TEST_F(RemoveValidator, MovesThePeerToTheDepartedEvenWhenItWasNotStored) {
  records::Validator stored;
  stored.peerid = random_peer_id();
  ASSERT_TRUE(store::insert_validator(database(), stored));
  const records::PeerId unknown = random_peer_id();
  // "other" is never removed, so its survival shows that only the named peer is erased from the
  // set.
  std::set<std::string> announced{stored.peerid.to_text(), "other"};

  EXPECT_TRUE(remove_validator(stored.peerid, announced, database(), sink_));
  EXPECT_TRUE(remove_validator(unknown, announced, database(), sink_));
  EXPECT_TRUE(remove_validator(unknown, announced, database(), sink_));

  EXPECT_EQ(announced, std::set<std::string>{"other"});
  EXPECT_EQ(validators(), 0);
  EXPECT_EQ(outnodes(), 3);  // one document per removal
  EXPECT_EQ(sink_.values_of("status"),
            (std::vector<std::string>{stored.peerid.to_text() + " left",
                                      unknown.to_text() + " left", unknown.to_text() + " left"}));
}

TEST_F(RemoveValidator, WithoutAPeerNothingHappens) {
  std::set<std::string> announced{"a"};
  EXPECT_TRUE(remove_validator(std::nullopt, announced, database(), sink_));
  EXPECT_EQ(announced.size(), 1u);
  EXPECT_EQ(outnodes(), 0);
  EXPECT_TRUE(sink_.events().empty());
}

// The stored document holds nothing but the peer id, so the departure is found by that field
// alone.
TEST_F(RemoveValidator, AnAnnouncedDepartureMovesThePeerToOutnodes) {
  const records::PeerId departed = random_peer_id();
  mongo::Document validator;
  validator.append_utf8("peerid", departed.to_text());
  ASSERT_TRUE(store::testing::insert_validator_document(database(), validator));
  apply_announced_departure(database(), sink_, departed);
  EXPECT_EQ(validators(), 0);
  EXPECT_EQ(*store::testing::count_outnodes_of(database(), departed), 1);
  EXPECT_EQ(sink_.values_of("status"), std::vector<std::string>{departed.to_text() + " left"});
}

// Forgetting the peer comes before the delete, so the set ends up empty even though the call
// fails.
TEST(RemoveValidatorWithoutServer, ForgetsThePeerAndReportsTheFailedDelete) {
  // The driver contacts no server while the client is built, so connecting succeeds here. The
  // failure comes with the first operation, once the 200 ms of server selection run out; the
  // driver's default wait would stall the test far longer.
  auto client = mongo::Client::connect("mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=200");
  ASSERT_TRUE(client);
  base::testing::RecordingSink sink;
  const records::PeerId peer = random_peer_id();
  std::set<std::string> announced{peer.to_text()};
  auto removed = remove_validator(peer, announced, client->database("mvtest_none"), sink);
  ASSERT_FALSE(removed.has_value());
  // Only the start is compared, because the database's own wording follows it.
  EXPECT_TRUE(removed.error().starts_with(kDeleteValidatorFailed)) << removed.error();
  EXPECT_TRUE(announced.empty());
  EXPECT_TRUE(sink.events().empty());
}

// The function returns nothing, so the silent sink is what tells this case from a departure that
// worked.
TEST(RemoveValidatorWithoutServer, AnAnnouncedDepartureWhoseDeleteFailsTellsNothing) {
  auto client = mongo::Client::connect("mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=200");
  ASSERT_TRUE(client);
  base::testing::RecordingSink sink;
  apply_announced_departure(client->database("mvtest_none"), sink, random_peer_id());
  EXPECT_TRUE(sink.events().empty());
}

}  // namespace
}  // namespace chain
