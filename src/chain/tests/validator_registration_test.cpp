// Validator registration against the development database.
#include "src/chain/validator_registration.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/store/validators.hpp"

namespace chain {
namespace {

// Draws a new random peer id on each call, so two announcements stand for two different peers. A
// test that needs the same peer again copies the record.
records::VSync announcement(std::optional<std::int64_t> waiting) {
  records::VSync sync;
  sync.peerid = records::testing::random_peer_id();
  sync.msg = "hello";
  sync.waiting = waiting;
  sync.ip = "";
  sync.join_date = "2026-12-15T10:00:00+00:00";
  return sync;
}

class Register : public mongo::testing::DevDatabase {
 protected:
  base::testing::RecordingSink sink_;
  std::vector<records::Validator> stored() { return *store::find_validators(database()); }
};

TEST_F(Register, ANewPeerJoinsWithItsWaitingOrZero) {
  const records::VSync counted = announcement(7);
  const records::VSync fresh = announcement(std::nullopt);
  ASSERT_TRUE(register_validator(database(), sink_, counted));
  ASSERT_TRUE(register_validator(database(), sink_, fresh));
  const auto validators = stored();
  ASSERT_EQ(validators.size(), 2u);
  // The validators are compared by position, in the order they were registered.
  EXPECT_EQ(validators[0], validator_of(counted));
  EXPECT_EQ(validators[0].waiting, 7);
  EXPECT_EQ(validators[1].waiting, 0);
  EXPECT_EQ(validators[1].ip, "");
  // One status event is sent per join, with the peer id as text.
  EXPECT_EQ(sink_.values_of("status"),
            (std::vector<std::string>{counted.peerid.to_text() + " joined",
                                      fresh.peerid.to_text() + " joined"}));
}

TEST_F(Register, AKnownOrDepartedPeerIsLeftAsItIs) {
  const records::VSync known = announcement(3);
  ASSERT_TRUE(register_validator(database(), sink_, known));
  // Same peer id with a different counter and address: the call succeeds, but neither new value
  // reaches the stored record.
  records::VSync again = known;
  again.waiting = 9;
  again.ip = "10.1.1.1";
  ASSERT_TRUE(register_validator(database(), sink_, again));
  EXPECT_EQ(stored(), std::vector<records::Validator>{validator_of(known)});

  const records::VSync departed = announcement(1);
  // Being listed as an outnode is enough to keep this peer out, even though it was never stored as
  // a validator.
  ASSERT_TRUE(store::insert_outnode(database(), departed.peerid));
  ASSERT_TRUE(register_validator(database(), sink_, departed));
  EXPECT_EQ(stored().size(), 1u);
  // The one event comes from the first join; the two ignored announcements sent none.
  EXPECT_EQ(sink_.values_of("status").size(), 1u);
}

TEST_F(Register, AWaitingBelowZeroIsRefusedAndChangesNothing) {
  for (const std::int64_t waiting : {std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    // The refusal is not reported as an error: the call succeeds, and just the empty collection
    // and the silent sink show it.
    EXPECT_TRUE(register_validator(database(), sink_, announcement(waiting))) << waiting;
  }
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(sink_.events().empty());
  // The lowest counter a validator can have still joins.
  ASSERT_TRUE(register_validator(database(), sink_, announcement(0)));
  EXPECT_EQ(stored().size(), 1u);
}

TEST(RegisterWithoutServer, LookupsThatFailCountAsNotFoundAndTheFailedInsertIsTheError) {
  // Connecting succeeds without a server, since the driver looks for one at the first operation.
  // The short selection timeout keeps each failing operation brief.
  auto client = mongo::Client::connect("mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=200");
  ASSERT_TRUE(client);
  base::testing::RecordingSink sink;
  auto registered = register_validator(client->database("mvtest_none"), sink, announcement(1));
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), kInsertValidatorFailed);
  // The join is announced after the insert has succeeded, so a failed insert leaves no event.
  EXPECT_TRUE(sink.events().empty());
}

}  // namespace
}  // namespace chain
