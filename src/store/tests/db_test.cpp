// The connection to the chain database: connecting contacts no server; a server that is not there
// shows itself at the first query, with the store's fixed texts.
#include "src/store/db.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/store/blocks.hpp"
#include "src/store/collections.hpp"
#include "src/store/errors.hpp"
#include "src/store/persons.hpp"
#include "src/store/relays.hpp"
#include "src/store/tests/fixture.hpp"
#include "src/store/transactions.hpp"
#include "src/store/validators.hpp"

namespace store {
namespace {

TEST(Connect, TheHandleComesWithoutAServerAndQueriesFailWithFixedTexts) {
  ASSERT_TRUE(connect_database());
  EXPECT_EQ(connect_database()->name(), "Marrowvale");
  // The malformed URI is refused when the handle is made, so the kind is kConnection; the
  // unreachable server below yields a handle and fails with kQuery.
  EXPECT_EQ(connect_database_at("not a uri", "x").error(),
            (Error{ErrorKind::kConnection, "Database Connection Problem-(db-12)"}));

  // Port 9 on loopback: nothing listens there.
  const auto db = connect_database_at("mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=100", "x");
  // Everything below dereferences the handle. The short selection timeout in the URI bounds how
  // long each query waits before it fails.
  ASSERT_TRUE(db);
  EXPECT_EQ(newest_block(*db).error(),
            (Error{ErrorKind::kQuery, "Failed to query blocks collection"}));
  // latest_blocks_page returns a struct instead of an expected value, so a failed first query
  // shows as an empty block list with failure set.
  const auto page = latest_blocks_page(*db, 1);
  EXPECT_TRUE(page.blocks.empty());
  EXPECT_EQ(page.failure, (Error{ErrorKind::kQuery, "Failed to query blocks collection"}));
}

// Without a server, the connection and the chain's reads fail with their fixed texts alone; the
// operations whose callers show the client's error carry its message after their prefix.
TEST(Connect, WhichFailuresCarryTheClientsMessage) {
  const auto db = connect_database_at("mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=100", "x");
  ASSERT_TRUE(db);
  // An operation that unexpectedly succeeds becomes Error{}, whose kind is the first enumerator,
  // kConnection, with empty text. Every case expects kQuery, so such a success fails the
  // comparison of kinds.
  const auto error_of = [](const auto& result) { return result ? Error{} : result.error(); };
  // The operations run while this array is being initialised, so the loop below just compares
  // errors already collected. A new store operation is covered by adding a row with its prefix or
  // fixed text.
  const struct {
    const char* name;
    Error error;
    ErrorKind kind;
    std::string_view text;
    bool carries_message;
  } cases[] = {
      {"newest_block", error_of(newest_block(*db)), ErrorKind::kQuery, kQueryBlocksFailed, false},
      {"latest_blocks_page", latest_blocks_page(*db, 1).failure.value_or(Error{}),
       ErrorKind::kQuery, kQueryBlocksFailed, false},
      {"newest_block_raw", error_of(newest_block_raw(*db)), ErrorKind::kQuery, kQueryBlocksFailed,
       false},
      {"read_pending_transactions", error_of(read_pending_transactions(*db)), ErrorKind::kQuery,
       kQueryTransactionsFailed, false},
      {"insert_block", error_of(insert_block(*db, testing::sample_block(1, 0))), ErrorKind::kQuery,
       kInsertBlockFailed, true},
      {"find_relays", error_of(find_relays(*db, RelayList::kInUse)), ErrorKind::kQuery,
       kQueryFailed, true},
      {"find_validators", error_of(find_validators(*db)), ErrorKind::kQuery, kQueryFailed, true},
      {"find_person", error_of(find_person(*db, testing::kAlice)), ErrorKind::kQuery, kQueryFailed,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind, c.kind);
    // A prefix check alone would also pass if the client's message were missing, so the driver's
    // own server selection phrase is looked for too. In the other branch, full equality proves
    // that nothing was appended.
    if (c.carries_message) {
      EXPECT_TRUE(c.error.text.starts_with(c.text)) << c.error.text;
      EXPECT_NE(c.error.text.find("No suitable servers found"), std::string::npos) << c.error.text;
    } else {
      EXPECT_EQ(c.error.text, c.text);
    }
  }
}

TEST(Connect, TheServerAddressIsASetting) {
  const char* before = std::getenv(kDatabaseUriVariable);
  // The value is copied before the variable changes, since setenv and unsetenv may invalidate the
  // pointer. The pointer itself is later compared with null and not read through.
  const std::string saved = before != nullptr ? before : "";

  ::unsetenv(kDatabaseUriVariable);
  EXPECT_EQ(database_uri(), "mongodb://localhost:27017");
  ::setenv(kDatabaseUriVariable, "", 1);
  // Empty counts as not set: both give the default local address.
  EXPECT_EQ(database_uri(), "mongodb://localhost:27017");
  ::setenv(kDatabaseUriVariable, "not a uri", 1);
  // connect_database takes the address from the variable on each call, so the bad value set just
  // above reaches it and is refused.
  EXPECT_EQ(connect_database().error(),
            (Error{ErrorKind::kConnection, "Database Connection Problem-(db-12)"}));

  // A variable that was absent is removed again instead of being left empty, which keeps the
  // process environment unchanged for later tests.
  if (before != nullptr) {
    ::setenv(kDatabaseUriVariable, saved.c_str(), 1);
  } else {
    ::unsetenv(kDatabaseUriVariable);
  }
}

}  // namespace
}  // namespace store
