// The document forms as written: keys in declaration order, element types fixed by value kind,
// and a written record reading back equal on both roads.
#include "src/store/documents.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "src/records/value_forms_json.hpp"
#include "src/store/collections.hpp"
#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/errors.hpp"
#include "src/store/raw_readers.hpp"
#include "src/store/tests/fixture.hpp"

namespace store {
namespace {

using namespace store::testing;

// Shapes are compared as whole strings, so the order of keys matters as much as their names and
// types. A key moved, added or retyped in the document form has to be changed here too.
const std::string kSign = "{signatgure:str,key:str}";
const std::string kTrxData = "{from:str,to:str,value:str,fee:str,salt:i32}";
// This constant includes its outer braces, as a transaction nested in a block is printed with
// them.
const std::string kTransaction = "{hash:str,data:" + kTrxData + ",sign:" + kSign + ",date:str}";

TEST(Documents, KeysAndElementTypesOfEveryRecord) {
  const auto block = block_to_document(sample_block(2, 2));
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(shape_of(block->get()),
            "header:{number:i64,hash:str,previous:str,validator:str,relay:str,merkel:str,"
            "signature:" +
                kSign +
                ",date:str},body:{coinbase:{hash:str,merkel:str,size:i64,"
                "data:{reward:" +
                kTransaction + ",fees:str,relay_wallet:str,relay_fee:" + kTransaction +
                ",validator_fee:" + kTransaction + "}},transactions:[0:" + kTransaction +
                ",1:" + kTransaction + "]}");
  // A block without transactions still writes the key, with an empty array, instead of leaving it
  // out.
  EXPECT_NE(shape_of(block_to_document(sample_block(1, 0))->get()).find(",transactions:[]}"),
            std::string::npos);

  const auto peer = *p2p::PeerId::from_text(kPeer);
  const auto wallet = *records::decode_wallet_address(kAlice);
  // A top-level document's shape has no outer braces, so the first and last characters of
  // kTransaction are cut off before comparing.
  EXPECT_EQ(shape_of(transaction_to_document(sample_block(1, 1).body.transactions[0]).get()),
            kTransaction.substr(1, kTransaction.size() - 2));
  // A relay without a peer id keeps the key and stores null; with one, as in the next check, the
  // same key holds text.
  EXPECT_EQ(shape_of(relay_to_document({std::nullopt, "w", "/ip4/127.0.0.1/tcp/1"}).get()),
            "peerid:null,wallet:str,addr:str");
  EXPECT_EQ(shape_of(relay_to_document({peer, "w", "a"}).get()), "peerid:str,wallet:str,addr:str");
  // The negative waiting count shows that the field is stored as a signed Int64.
  EXPECT_EQ(shape_of(validator_to_document({peer, wallet, -4, "ip", "d"}).get()),
            "peerid:str,wallet:str,waiting:i64,ip:str,join_date:str");
  EXPECT_EQ(
      shape_of(person_to_document({std::string(kAlice), *records::parse_amount_text("1.5"), {"a"}})
                   .get()),
      "wallet:str,balance:str,trxs_hashes:[0:str]");
  EXPECT_EQ(shape_of(outnode_to_document(peer).get()), "peerid:str");
  // This is a sort order and not a record: one dotted key into the header, with an Int32
  // direction.
  EXPECT_EQ(shape_of(newest_first().get()), "header.number:i32");
}

TEST(Documents, ValuesAreStoredInTheirTextForms) {
  auto block = sample_block(-3, 1);
  block.body.transactions[0].data.salt = 0;
  // The amount keeps its twelve decimals: it must come back as 50.000000000000, not shortened to
  // 50.
  block.body.transactions[0].data.value = *records::parse_amount_text("50.000000000000");
  const auto doc = block_to_document(block);
  ASSERT_TRUE(doc.has_value());
  bson_iter_t iter;
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"header.validator", std::string(kPeer)},
      {"header.signature.signatgure", signature_hex()},
      {"header.signature.key", std::string(kAlice)},
      {"body.transactions.0.data.value", "50.000000000000"},
      {"body.coinbase.data.relay_wallet", std::string(kOtherWallet)},
  };
  for (const auto& [path, text] : texts) {
    bson_iter_t found;
    // The search moves the iterator forward, so it is set to the document's start again for each
    // path. A number within a path, as in transactions.0, selects an array element.
    ASSERT_TRUE(bson_iter_init(&iter, doc->get()) && bson_iter_find_descendant(&iter, path, &found))
        << path;
    EXPECT_EQ(std::string(bson_iter_utf8(&found, nullptr)), text) << path;
  }
  bson_iter_t found;
  ASSERT_TRUE(bson_iter_init(&iter, doc->get()) &&
              bson_iter_find_descendant(&iter, "header.number", &found));
  // bson_iter_int64 gives 0 for an element of another type, so getting -3 confirms the Int64 type
  // as well as the value.
  EXPECT_EQ(bson_iter_int64(&found), -3);
  ASSERT_TRUE(bson_iter_init(&iter, doc->get()) &&
              bson_iter_find_descendant(&iter, "body.transactions.0.data.salt", &found));
  // The salt was set to 0 above, so this also shows that a zero is written as an Int32 element and
  // not dropped.
  EXPECT_EQ(bson_iter_type(&found), BSON_TYPE_INT32);
}

TEST(Documents, CoinbaseSizeBeyondInt64FailsTheBlock) {
  auto block = sample_block(1, 0);
  // The largest Int64, 9223372036854775807, is still accepted. The size is unsigned, so adding 1
  // below gives 9223372036854775808 without overflow, the first value refused, and the error text
  // ends with that number.
  block.body.coinbase.size = std::numeric_limits<std::int64_t>::max();
  EXPECT_TRUE(block_to_document(block).has_value());
  block.body.coinbase.size += 1;
  const auto failed = block_to_document(block);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, std::string(kSizeOutOfRange) + "9223372036854775808");
}

TEST(Documents, WrittenRecordsReadBackEqualOnBothRoads) {
  const auto block = sample_block(7, 3);
  const auto doc = block_to_document(block);
  ASSERT_TRUE(doc.has_value());
  // The first road reads straight from the bytes; the second decodes them into a document and
  // reads that. Both results are compared with the original record, so a read failure on either
  // road fails the check too.
  EXPECT_EQ(read_block_bytes(doc->bytes()), block);
  EXPECT_EQ(read_block_document(*decode_document(doc->bytes())), block);

  const auto& transaction = block.body.transactions[1];
  const auto tx_doc = transaction_to_document(transaction);
  EXPECT_EQ(read_transaction_bytes(tx_doc.bytes()), transaction);
  EXPECT_EQ(read_transaction_document(*decode_document(tx_doc.bytes())), transaction);

  // The missing peer id is written as null and must return as std::nullopt. Relays, validators and
  // persons are checked here through the decoded document alone.
  const records::Relay relay{std::nullopt, "w", "/ip4/127.0.0.1/tcp/1"};
  EXPECT_EQ(read_relay_document(*decode_document(relay_to_document(relay).bytes())), relay);
  const records::Validator validator{*p2p::PeerId::from_text(kPeer),
                                     *records::decode_wallet_address(kAlice), 9, "ip", "d"};
  EXPECT_EQ(read_validator_document(*decode_document(validator_to_document(validator).bytes())),
            validator);
  // A zero balance with twelve decimals must survive the trip through its text form.
  const records::Person person{
      std::string(kAlice), *records::parse_amount_text("0.000000000000"), {"h"}};
  EXPECT_EQ(read_person_document(*decode_document(person_to_document(person).bytes())), person);
}

}  // namespace
}  // namespace store
