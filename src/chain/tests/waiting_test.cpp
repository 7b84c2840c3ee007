/*
 * Checks that a validator's waiting counter is overwritten as given, that a peer without a
 * document gains none, and that an unreachable database yields the fixed error text.
 */
#include "src/chain/waiting.hpp"

#include <gtest/gtest.h>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/documents.hpp"
#include "src/store/validators.hpp"

namespace chain {
namespace {

using records::testing::random_peer_id;

using Waiting = mongo::testing::DevDatabase;

TEST_F(Waiting, ReplacesTheCounterAndCreatesNothing) {
  records::Validator validator;
  validator.peerid = random_peer_id();
  validator.waiting = 40;
  ASSERT_TRUE(store::insert_validator(database(), validator));
  ASSERT_TRUE(update_waiting(database(), validator.peerid, 12));  // lower values are stored too
  EXPECT_EQ(store::find_validators(database())->front().waiting, 12);
  // An update that matches no document still counts as success; the size check below shows that it
  // inserted nothing.
  ASSERT_TRUE(update_waiting(database(), random_peer_id(), 5));
  EXPECT_EQ(store::find_validators(database())->size(), 1u);
}

TEST(WaitingWithoutServer, AFailedUpdateIsTheError) {
  // Building the client needs no server, so it is the update that fails, after about 200 ms.
  auto client = mongo::Client::connect("mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=200");
  ASSERT_TRUE(client);
  auto updated = update_waiting(client->database("mvtest_none"), random_peer_id(), 1);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), kUpdateFailed);
}

}  // namespace
}  // namespace chain
