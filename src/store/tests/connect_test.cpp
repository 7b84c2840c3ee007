// Connecting contacts no server; a server that is not there shows itself at the first query,
// with the store's fixed texts.
#include <gtest/gtest.h>

#include "src/store/db.hpp"
#include "src/store/errors.hpp"
#include "src/store/get_last_block.hpp"
#include "src/store/latest_blocks.hpp"

namespace store {
namespace {

TEST(Connect, TheHandleComesWithoutAServerAndQueriesFailWithFixedTexts) {
  ASSERT_TRUE(connect_database());
  EXPECT_EQ(connect_database()->name(), "Marrowvale");
  EXPECT_EQ(connect_database_at("not a uri", "x").error(),
            (Error{ErrorKind::kConnection, "Database Connection Problem-(db-12)"}));

  // Port 9 on loopback: nothing listens there.
  const auto db = connect_database_at("mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=100", "x");
  ASSERT_TRUE(db);
  EXPECT_EQ(get_last_block(*db).error(),
            (Error{ErrorKind::kQuery, "Failed to query blocks collection"}));
  const auto page = latest_blocks_page(*db, 1);
  EXPECT_TRUE(page.blocks.empty());
  EXPECT_EQ(page.failure, (Error{ErrorKind::kQuery, "Failed to query blocks collection"}));
}

}  // namespace
}  // namespace store
