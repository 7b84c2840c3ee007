#pragma once

// The development database the "db" suites run against, and a database of the suite's own that
// is dropped when the fixture ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/mongo/client.hpp"

namespace mongo::testing {

inline std::string dev_database_uri() {
  const char* uri = std::getenv("MARROWVALE_MONGODB_URI");
  return uri != nullptr && *uri != '\0' ? uri : "mongodb://localhost:27017";
}

// "mvtest_<test>_<pid>", with the test's name cut to what database names allow.
inline std::string database_name() {
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : test) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      c = '_';
    }
  }
  return "mvtest_" + test.substr(0, 40) + "_" + std::to_string(getpid());
}

class DevDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = Client::connect(dev_database_uri());
    ASSERT_TRUE(client) << client.error().text;
    database_.emplace(client->database(database_name()));
    ASSERT_TRUE(database_->drop());
  }
  void TearDown() override {
    if (database_) {
      EXPECT_TRUE(database_->drop());
    }
  }

  const Database& database() const { return *database_; }

 private:
  std::optional<Database> database_;
};

// Every document a cursor yields; fails the test on a cursor error.
inline std::vector<Document> drain(Cursor& cursor) {
  auto documents = cursor.rest();
  EXPECT_TRUE(documents) << documents.error().text;
  return documents ? std::move(*documents) : std::vector<Document>();
}

// The text at a dotted path, or "" when it is absent or no text.
inline std::string text_at(const Document& document, const char* path) {
  bson_iter_t iter;
  bson_iter_t found;
  if (!bson_iter_init(&iter, document.get()) || !bson_iter_find_descendant(&iter, path, &found) ||
      !BSON_ITER_HOLDS_UTF8(&found)) {
    return {};
  }
  return bson_iter_utf8(&found, nullptr);
}

}  // namespace mongo::testing
