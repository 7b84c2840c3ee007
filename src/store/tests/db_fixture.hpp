#pragma once
// The fixture of the store's suites against the development database: documents stored as they
// are, sample blocks stored by number, and the stored documents' shapes as the server returns
// them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/store/blocks.hpp"
#include "src/store/tests/fixture.hpp"

namespace store::testing {

class StoreDb : public mongo::testing::DevDatabase {
 protected:
  void insert(std::string_view collection, const mongo::Document& document) {
    ASSERT_TRUE(database().collection(collection).insert_one(document));
  }
  void insert(std::string_view collection, const Bson& built) {
    insert(collection, *mongo::Document::from_bytes(built.bytes()));
  }
  void insert_blocks(const std::vector<std::int64_t>& numbers) {
    for (auto number : numbers) {
      ASSERT_TRUE(insert_block(database(), sample_block(number, 2)));
    }
  }
  // The shape of each stored document of `collection`, as the server returns it.
  std::vector<std::string> stored_shapes(std::string_view collection) {
    auto cursor = database().collection(collection).find(mongo::Document());
    EXPECT_TRUE(cursor);
    std::vector<std::string> shapes;
    for (const auto& document : mongo::testing::drain(*cursor)) {
      shapes.push_back(shape_of(document.get()));
    }
    return shapes;
  }
  std::vector<std::int64_t> numbers_of(const std::vector<records::Block>& blocks) {
    std::vector<std::int64_t> numbers;
    for (const auto& block : blocks) numbers.push_back(block.header.number);
    return numbers;
  }
};

// The stored shapes of a signature and of a transaction.
inline const std::string kSign = "{signatgure:str,key:str}";
inline const std::string kTransaction =
    "hash:str,data:{from:str,to:str,value:str,fee:str,salt:i32},sign:" + kSign + ",date:str";

}  // namespace store::testing
