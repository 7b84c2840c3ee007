// The blocks against the development database: a block stored with its element types and read
// back on both roads, the newest block whatever the insertion order and when it does not read,
// the pages of latest blocks, and a block without a document form.
#include "src/store/blocks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/store/collections.hpp"
#include "src/store/errors.hpp"
#include "src/store/tests/db_fixture.hpp"

namespace store {
namespace {

using namespace store::testing;

// The block goes in through insert_block, its shape is read from what the server returns, and both
// read functions must then give back an equal record.
TEST_F(StoreDb, ABlockIsStoredWithItsElementTypesAndReadsBackOnBothRoads) {
  const auto block = sample_block(1, 2);
  ASSERT_TRUE(insert_block(database(), block));
  const std::string header =
      "header:{number:i64,hash:str,previous:str,validator:str,relay:str,"
      "merkel:str,signature:" +
      kSign + ",date:str}";
  // The fixture's kTransaction has no outer braces, so each use here adds its own. The two array
  // entries come from the 2 passed to sample_block.
  const std::string body = "body:{coinbase:{hash:str,merkel:str,size:i64,data:{reward:{" +
                           kTransaction + "},fees:str,relay_wallet:str,relay_fee:{" + kTransaction +
                           "},validator_fee:{" + kTransaction + "}}},transactions:[0:{" +
                           kTransaction + "},1:{" + kTransaction + "}]}";
  // The document form starts at header, so the leading _id comes from the insert. Comparing with a
  // one-element vector also proves that exactly one document was stored.
  EXPECT_EQ(stored_shapes(kBlocks), std::vector<std::string>{"_id:other," + header + "," + body});
  EXPECT_EQ(newest_block(database()).value(), std::optional(block));
  EXPECT_EQ(newest_block_raw(database()).value(), std::optional(block));
}

TEST_F(StoreDb, TheNewestBlockWhateverTheInsertionOrder) {
  // An empty collection is a success holding std::nullopt, not an error.
  EXPECT_EQ(newest_block(database()).value(), std::nullopt);
  EXPECT_EQ(newest_block_raw(database()).value(), std::nullopt);
  insert_blocks({3, 1, 5, 2, 4});
  // Block 5 is inserted third of five, so an answer taken from the first or last insertion would
  // fail.
  EXPECT_EQ(newest_block(database())->value().header.number, 5);
  EXPECT_EQ(newest_block_raw(database())->value().header.number, 5);
}

// Blocks 1 and 2 are readable, so falling back to an older block would return 2 where a failure is
// expected.
TEST_F(StoreDb, AnUnreadableNewestBlockFailsWithoutTryingOlderOnes) {
  insert_blocks({1, 2});
  // MongoDB compares numbers by value across types, so the Double 3.0 still sorts above the Int64
  // 2 and stays the newest.
  const std::vector<std::pair<const char*, Fields>> newest = {
      {"number as a Double",
       with(block_fields(), "header", document(with(header_fields(), "number", real(3.0))))},
      {"header without date",
       with(block_fields(), "header",
            document(without(with(header_fields(), "number", int64(3)), "date")))},
  };
  for (const auto& [name, fields] : newest) {
    // Clears the previous case's block so that one document numbered 3 exists at a time. The
    // filter's integer 3 also matches the Double, and deleting nothing on the first round still
    // counts as success.
    ASSERT_TRUE(database().collection(kBlocks).delete_many(
        *mongo::Document::from_json(R"({"header.number": 3})")));
    insert(kBlocks, build(fields));
    EXPECT_EQ(
        newest_block(database()),
        (std::unexpected(Error{ErrorKind::kDeserialize, std::string(kDeserializeBlockFailed)})))
        << name;
    const auto raw = newest_block_raw(database());
    ASSERT_FALSE(raw) << name;
    EXPECT_EQ(raw.error().kind, ErrorKind::kDeserialize) << name;
  }
}

TEST_F(StoreDb, LatestBlocksComeInPagesOfFourNewestFirst) {
  insert_blocks({4, 9, 1, 10, 7, 2, 8, 3, 6, 5});
  // With ten blocks, page 2 skips 10 to 7 and page 3 holds the two left over. Page 4, past the
  // end, and page 0 are both empty without a failure.
  const std::vector<std::pair<std::uint64_t, std::vector<std::int64_t>>> pages = {
      {1, {10, 9, 8, 7}}, {2, {6, 5, 4, 3}}, {3, {2, 1}}, {4, {}}, {0, {}}};
  for (const auto& [page, numbers] : pages) {
    const auto got = latest_blocks_page(database(), page);
    EXPECT_EQ(numbers_of(got.blocks), numbers) << "page " << page;
    EXPECT_FALSE(got.failure) << "page " << page;
  }
  // Block 11 is now the newest, so page 1 meets it first: reading stops there, and the readable
  // 10, 9 and 8 are not returned.
  insert(kBlocks, build(with(block_fields(11), "body", null())));
  const auto cut = latest_blocks_page(database(), 1);
  EXPECT_EQ(numbers_of(cut.blocks), std::vector<std::int64_t>{});
  EXPECT_EQ(cut.failure, (Error{ErrorKind::kDeserialize, std::string(kDeserializeBlockFailed)}));
}

TEST_F(StoreDb, ABlockWithoutADocumentFormIsNotStored) {
  auto block = sample_block(1, 0);
  // 2^63 is one more than the largest Int64, so the block cannot be converted.
  block.body.coinbase.size = std::uint64_t{1} << 63;
  const auto inserted = insert_block(database(), block);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().kind, ErrorKind::kConversion);
  EXPECT_EQ(newest_block(database()).value(), std::nullopt);
}

}  // namespace
}  // namespace store
