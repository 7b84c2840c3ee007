// Connecting contacts no server; a server that is not there shows itself at the first query,
// with the store's fixed texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/store/db.hpp"
#include "src/store/errors.hpp"
#include "src/store/get_last_block.hpp"
#include "src/store/latest_blocks.hpp"

namespace store {
namespace {

TEST(Connect, TheHandleComesWithoutAServerAndQueriesFailWithFixedTexts) {
  ASSERT_TRUE(connect_database());
  EXPECT_EQ(connect_database()->name(), "Marrowvale");
  // Text that does not parse as a URI fails while connecting, with kConnection, whereas an absent
  // server shows up later as kQuery.
  EXPECT_EQ(connect_database_at("not a uri", "x").error(),
            (Error{ErrorKind::kConnection, "Database Connection Problem-(db-12)"}));

  // Port 9 on loopback: nothing listens there.
  const auto db = connect_database_at("mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=100", "x");
  // The handle is dereferenced below, so the test must stop here without one. The URI's 100 ms
  // selection timeout keeps each failing query short.
  ASSERT_TRUE(db);
  EXPECT_EQ(get_last_block(*db).error(),
            (Error{ErrorKind::kQuery, "Failed to query blocks collection"}));
  // A page carries its failure beside its blocks instead of replacing them, so both are checked.
  const auto page = latest_blocks_page(*db, 1);
  EXPECT_TRUE(page.blocks.empty());
  EXPECT_EQ(page.failure, (Error{ErrorKind::kQuery, "Failed to query blocks collection"}));
}

TEST(Connect, TheServerAddressIsASetting) {
  const char* before = std::getenv(kDatabaseUriVariable);
  // Copied at once, because the pointer from getenv may not survive the changes to the environment
  // below.
  const std::string saved = before != nullptr ? before : "";

  ::unsetenv(kDatabaseUriVariable);
  EXPECT_EQ(database_uri(), "mongodb://localhost:27017");
  ::setenv(kDatabaseUriVariable, "", 1);
  // A variable that is set but empty gives the same default as an unset one.
  EXPECT_EQ(database_uri(), "mongodb://localhost:27017");
  ::setenv(kDatabaseUriVariable, "not a uri", 1);
  EXPECT_EQ(connect_database().error(),
            (Error{ErrorKind::kConnection, "Database Connection Problem-(db-12)"}));

  // Unset and empty are restored differently, so later tests in this process find the environment
  // as it was.
  if (before != nullptr) {
    ::setenv(kDatabaseUriVariable, saved.c_str(), 1);
  } else {
    ::unsetenv(kDatabaseUriVariable);
  }
}

}  // namespace
}  // namespace store
