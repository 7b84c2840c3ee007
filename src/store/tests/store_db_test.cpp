// The chain store against the development database: every record kind stored and read back on
// both roads with its element types checked in the stored document, the newest-block queries,
// the pages of latest blocks, and the relay messages that reach the user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/blocks.hpp"
#include "src/store/collections.hpp"
#include "src/store/db.hpp"
#include "src/store/documents.hpp"
#include "src/store/errors.hpp"
#include "src/store/indexes.hpp"
#include "src/store/persons.hpp"
#include "src/store/raw_readers.hpp"
#include "src/store/relays.hpp"
#include "src/store/tests/fixture.hpp"
#include "src/store/transactions.hpp"
#include "src/store/validators.hpp"

namespace store {
namespace {

using namespace store::testing;

// Gives the tests one cycle: store a record or hand-built BSON through database(), then look at
// what the server holds. The tests count on empty collections at the start, as the newest-block
// test does when it expects nothing before its first insertion.
class StoreDb : public mongo::testing::DevDatabase {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it, so the test itself still
  // runs on.
  void insert(std::string_view collection, const mongo::Document& document) {
    ASSERT_TRUE(database().collection(collection).insert_one(document));
  }
  // Turns hand-built BSON into a client document by its bytes, so a test can store a field with a
  // wrong element type.
  void insert(std::string_view collection, const Bson& built) {
    insert(collection, *mongo::Document::from_bytes(built.bytes()));
  }
  // Stores blocks of two transactions in exactly the order given, so a test can set insertion
  // order against number order.
  void insert_blocks(const std::vector<std::int64_t>& numbers) {
    for (auto number : numbers) {
      ASSERT_TRUE(insert_block(database(), sample_block(number, 2)));
    }
  }
  // The shape of each stored document of `collection`, as the server returns it.
  std::vector<std::string> stored_shapes(std::string_view collection) {
    // The empty filter matches every document and no sort is asked for, so callers compare in the
    // order the server returns.
    auto cursor = database().collection(collection).find(mongo::Document());
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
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

// The stored key is spelled `signatgure`, so the expected shape has to carry the same spelling.
const std::string kSign = "{signatgure:str,key:str}";
// Has no outer braces, so that it fits both after `_id:other,` as a whole document and between
// braces as a nested one. It is built from kSign and must stay below it, since these constants are
// initialised in order of definition.
const std::string kTransaction =
    "hash:str,data:{from:str,to:str,value:str,fee:str,salt:i32},sign:" + kSign + ",date:str";

TEST_F(StoreDb, EveryRecordKindIsStoredWithItsElementTypesAndReadsBackOnBothRoads) {
  const auto block = sample_block(1, 2);
  const auto& transaction = block.body.transactions[0];
  const auto peer = *p2p::PeerId::from_text(kPeer);
  const records::Relay named{peer, "relay wallet", "/ip4/127.0.0.1/tcp/4001"};
  // A relay with no peer id is stored with an explicit null, not with the field left out; the
  // shape `peerid:null` below pins that.
  const records::Relay unnamed{std::nullopt, "listed wallet", "/ip4/127.0.0.1/tcp/4002"};
  const records::Validator validator{peer, *records::decode_wallet_address(kAlice), -2, "127.0.0.1",
                                     "2024-01-02T03:04:05+00:00"};
  const records::Person person{std::string(kAlice), *records::parse_amount_text("12.5"), {"t1"}};

  ASSERT_TRUE(insert_block(database(), block));
  insert(kTransactions, transaction_to_document(transaction));
  insert(kRelay, relay_to_document(named));
  insert(kRelay, relay_to_document(unnamed));
  insert(kValidators, validator_to_document(validator));
  insert(kPersons, person_to_document(person));
  insert(kOutnodes, outnode_to_document(peer));

  const std::string header =
      "header:{number:i64,hash:str,previous:str,validator:str,relay:str,"
      "merkel:str,signature:" +
      kSign + ",date:str}";
  // The body embeds a whole transaction five times: as reward, relay fee and validator fee, and as
  // elements 0 and 1 of the list.
  const std::string body = "body:{coinbase:{hash:str,merkel:str,size:i64,data:{reward:{" +
                           kTransaction + "},fees:str,relay_wallet:str,relay_fee:{" + kTransaction +
                           "},validator_fee:{" + kTransaction + "}}},transactions:[0:{" +
                           kTransaction + "},1:{" + kTransaction + "}]}";
  EXPECT_EQ(stored_shapes(kBlocks), std::vector<std::string>{"_id:other," + header + "," + body});
  EXPECT_EQ(stored_shapes(kTransactions), std::vector<std::string>{"_id:other," + kTransaction});
  EXPECT_EQ(stored_shapes(kRelay),
            (std::vector<std::string>{"_id:other,peerid:str,wallet:str,addr:str",
                                      "_id:other,peerid:null,wallet:str,addr:str"}));
  EXPECT_EQ(stored_shapes(kValidators),
            std::vector<std::string>{"_id:other,peerid:str,wallet:str,waiting:i64,ip:str,"
                                     "join_date:str"});
  EXPECT_EQ(stored_shapes(kPersons),
            std::vector<std::string>{"_id:other,wallet:str,balance:str,trxs_hashes:[0:str]"});
  EXPECT_EQ(stored_shapes(kOutnodes), std::vector<std::string>{"_id:other,peerid:str"});

  // value() takes off the outer result; the optional inside tells a found block from an empty
  // collection.
  EXPECT_EQ(newest_block(database()).value(), std::optional(block));
  EXPECT_EQ(newest_block_raw(database()).value(), std::optional(block));
  const auto pending = read_pending_transactions(database());
  ASSERT_TRUE(pending);
  // One transaction only, since those embedded in the block do not belong to this collection.
  EXPECT_EQ(pending->read, std::vector{transaction});
  EXPECT_EQ(find_relays(database(), RelayList::kInUse).value(), (std::vector{named, unnamed}));
  EXPECT_EQ(find_validators(database()).value(), std::vector{validator});
  EXPECT_EQ(find_person(database(), kAlice).value(), std::optional(person));
  // The wallet is matched exactly: with one trailing space nobody is found, which is an empty
  // answer and not a failure.
  EXPECT_EQ(find_person(database(), std::string(kAlice) + " ").value(), std::nullopt);
}

TEST_F(StoreDb, TheNewestBlockWhateverTheInsertionOrder) {
  EXPECT_EQ(newest_block(database()).value(), std::nullopt);
  EXPECT_EQ(newest_block_raw(database()).value(), std::nullopt);
  // Block 5 goes in third, so neither the first nor the last insertion is the right answer.
  insert_blocks({3, 1, 5, 2, 4});
  EXPECT_EQ(newest_block(database())->value().header.number, 5);
  EXPECT_EQ(newest_block_raw(database())->value().header.number, 5);
}

TEST_F(StoreDb, AnUnreadableNewestBlockFailsWithoutTryingOlderOnes) {
  // These two stay readable throughout, so a reader that fell back to an older block would return
  // block 2 instead of the failure.
  insert_blocks({1, 2});
  // Both rows still rank as newest: MongoDB compares numbers by value across types, so the Double
  // 3.0 sorts above 2.
  const std::vector<std::pair<const char*, Fields>> newest = {
      {"number as a Double",
       with(block_fields(), "header", document(with(header_fields(), "number", real(3.0))))},
      {"header without date",
       with(block_fields(), "header",
            document(without(with(header_fields(), "number", int64(3)), "date")))},
  };
  for (const auto& [name, fields] : newest) {
    // Removes the block 3 of the round before, which would otherwise compete with the new one for
    // newest. The integer 3 in the filter matches the Double 3.0 as well.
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
  // Ten blocks in pages of four: page 3 holds the two left over, while page 4, past the end, and
  // page 0, below the first page, are empty without a failure.
  const std::vector<std::pair<std::uint64_t, std::vector<std::int64_t>>> pages = {
      {1, {10, 9, 8, 7}}, {2, {6, 5, 4, 3}}, {3, {2, 1}}, {4, {}}, {0, {}}};
  for (const auto& [page, numbers] : pages) {
    const auto got = latest_blocks_page(database(), page);
    EXPECT_EQ(numbers_of(got.blocks), numbers) << "page " << page;
    EXPECT_FALSE(got.failure) << "page " << page;
  }
  // The unreadable block 11 becomes the newest and so the first of page 1, which ends there: no
  // blocks are handed over, although older ones could be read, and the failure says why.
  insert(kBlocks, build(with(block_fields(11), "body", null())));
  const auto cut = latest_blocks_page(database(), 1);
  EXPECT_EQ(numbers_of(cut.blocks), std::vector<std::int64_t>{});
  EXPECT_EQ(cut.failure, (Error{ErrorKind::kDeserialize, std::string(kDeserializeBlockFailed)}));
}

TEST_F(StoreDb, RelayReadMessagesThatReachTheUser) {
  const std::vector<std::pair<Fields, std::string>> cases = {
      {with(relay_fields(), "peerid", text("")),
       "invalid value: string \"\", expected valid peer id"},
      {with(relay_fields(), "peerid", int32(5)),
       "invalid type: integer `5`, expected valid peer id"},
      {without(relay_fields(), "wallet"), "missing field `wallet`"},
      {with(relay_fields(), "wallet", real(7.0)),
       "invalid type: floating point `7.0`, expected a string"},
      {with(relay_fields(), "addr", document({})), "invalid type: map, expected a string"},
      {with(relay_fields(), "addr", binary(0, {0xff})),
       "invalid value: byte array, expected a string"},
  };
  for (const auto& [fields, message] : cases) {
    // Clears the relay of the round before, so the refusal can only come from the row under test.
    ASSERT_TRUE(database().collection(kRelay).delete_many(mongo::Document()));
    insert(kRelay, build(fields));
    // The message names the field or value at fault, where an unreadable block gets one fixed
    // text.
    EXPECT_EQ(find_relays(database(), RelayList::kInUse).error(),
              (Error{ErrorKind::kDeserialize, message}));
  }
}

TEST_F(StoreDb, UnreadablePendingTransactionsAreCountedAndKept) {
  insert(kTransactions, transaction_to_document(sample_block(1, 1).body.transactions[0]));
  insert(kTransactions, build(with(transaction_fields(), "sign", null())));
  const auto pending = read_pending_transactions(database());
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->read.size(), 1u);
  EXPECT_EQ(pending->unreadable, 1u);
  EXPECT_EQ(pending->first_refusal->message, "invalid type: unit value, expected struct Sign");
  // Reading takes nothing out: both documents, the refused one too, are still there.
  EXPECT_EQ(database().collection(kTransactions).count_documents(mongo::Document()), 2);
}

TEST_F(StoreDb, ABlockWithoutADocumentFormIsNotStored) {
  auto block = sample_block(1, 0);
  // The size is stored as a signed 64-bit integer, whose largest value is 2^63 - 1, so 2^63 is the
  // smallest size without a document form.
  block.body.coinbase.size = std::uint64_t{1} << 63;
  const auto inserted = insert_block(database(), block);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().kind, ErrorKind::kConversion);
  EXPECT_EQ(newest_block(database()).value(), std::nullopt);
}

// A hash names one block: once the chain's indexes are made, the server refuses a second copy of
// a stored block, and says it is a duplicate (what a store run again after a lost answer meets).
TEST_F(StoreDb, TheHashIndexRefusesASecondCopyOfABlock) {
  // The indexes come first, since only a unique index that already exists can turn the second
  // insertion away.
  ASSERT_TRUE(create_chain_indexes(database()));
  const auto block = sample_block(1, 2);
  ASSERT_TRUE(insert_block(database(), block));
  const auto again = insert_block(database(), block);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::kDuplicate);
  EXPECT_EQ(database().collection(kBlocks).count_documents(mongo::Document()), 1);
}

// A store that cannot take the unique hash index (a restored dump or an older store) keeps a
// plain one, the other indexes are made all the same, and the refusal is the answer (which the
// node logs): no start-up fails for it.
TEST_F(StoreDb, AStoreThatCannotTakeTheUniqueHashIndexKeepsAPlainOne) {
  const struct {
    const char* name;
    bool twice;        // the same block stored twice
    bool plain_index;  // a plain index named as the unique one
  } cases[] = {{"blocks that share a hash", true, false},
               {"a plain index of that name", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropping the database takes its indexes along, so nothing of the first case reaches the
    // second.
    ASSERT_TRUE(database().drop());
    const auto block = sample_block(1, 2);
    ASSERT_TRUE(insert_block(database(), block));
    if (c.twice) {
      // Accepted, because no unique index exists yet.
      ASSERT_TRUE(insert_block(database(), block));
    }
    if (c.plain_index) {
      mongo::Document keys;
      keys.append_int32("header.hash", 1);
      ASSERT_TRUE(database().collection(kBlocks).create_index(keys, "header_hash"));
    }

    // MongoDB refuses a unique index under the name of a plain one; the development database
    // takes the name for the index it has. Either way the plain index serves.
    const auto made = create_chain_indexes(database());
    // Shared hashes must be refused on either server, so only this case pins the answer.
    if (c.twice) {
      EXPECT_FALSE(made);
    }
    // Returns the whole listing as JSON for a text search. A refused command yields an empty
    // string, in which the search for an index name fails too.
    const auto indexes = [&](std::string_view collection) {
      mongo::Document list;
      list.append_utf8("listIndexes", collection);
      auto answer = database().command(list);
      EXPECT_TRUE(answer) << (answer ? "" : answer.error().text);
      return answer ? answer->to_json() : std::string();
    };
    const std::string blocks = indexes(kBlocks);
    EXPECT_NE(blocks.find("header_hash"), std::string::npos) << blocks;
    EXPECT_EQ(blocks.find("unique"), std::string::npos) << blocks;
    // The outnodes index shows that the refusal did not cut the remaining work short.
    EXPECT_NE(indexes(kOutnodes).find("peerid"), std::string::npos) << "the indexes after it";
    EXPECT_EQ(newest_block(database()).value()->header.hash, block.header.hash);
  }
}

}  // namespace
}  // namespace store
