// The files of a chain dump and the collections they replace.
#include "src/store/dump_files.hpp"

#include <gtest/gtest.h>

namespace store {
namespace {

TEST(DumpFiles, CollectionNamesLoseEveryTrailingEnding) {
  EXPECT_EQ(restored_collection("Blocks.bson"), "Blocks");
  EXPECT_EQ(restored_collection("x.bson.bson"), "x");
  EXPECT_EQ(restored_collection("a.bson.json"), "a.bson.json");
}

TEST(DumpFiles, OnlyBsonFilesAreCollections) {
  EXPECT_TRUE(is_collection_file("Blocks.bson"));
  EXPECT_TRUE(is_collection_file("x.bson.bson"));
  EXPECT_FALSE(is_collection_file("Blocks.metadata.json"));
  EXPECT_FALSE(is_collection_file("a.bson.json"));
}

}  // namespace
}  // namespace store
