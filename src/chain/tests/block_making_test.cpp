// Block generation against the development database: the first block and the next ones, the
// relay that is paid, the header's Merkle root and signature, and what a failure leaves stored.
#include "src/chain/block_making.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/crypto/ed25519.hpp"
#include "platform/mongo/tests/dev_database.hpp"
#include "src/chain/merkle_root.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/blocks.hpp"
#include "src/store/db.hpp"
#include "src/store/documents.hpp"
#include "src/store/indexes.hpp"
#include "src/store/relays.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace chain {
namespace {

using namespace std::chrono;

using records::testing::random_peer_id;

// Google Test builds the fixture anew for each test, so the keys, peer ids and newest_ are not
// shared between tests. newest_ starts empty, which makes a test's first make() the start of a
// chain.
class GenerateBlock : public mongo::testing::DevDatabase {
 protected:
  wallet::GeneratedPair own_ = wallet::generate_keypair();
  Producer producer_{records::WalletAddress{own_.public_key}, random_peer_id(), own_.phrase};
  // The working relay handed to generate_block. Its wallet is paid when "relay" holds no payable
  // one, so tests that store relays can tell the two apart by the wallet.
  records::Relay relay_{random_peer_id(),
                        wallet::wallet_address(wallet::generate_keypair().public_key),
                        "/ip4/127.0.0.2/tcp/4001"};
  sys_seconds now_ = sys_days{2025y / 6 / 12} + 10h + 11min + 12s;
  // Reads now_ at the moment of the call, so a test moves block time by changing now_ between two
  // blocks.
  Clock clock_ = [this] { return now_; };
  std::vector<records::Block> newest_;  // the node's newest block, as SyncState keeps it

  // Makes and stores the next block. generate_block also puts it into newest_, where the following
  // call finds the number and hash to continue from, so repeated calls build a chain with no step
  // between them.
  records::Block make(std::vector<records::Transaction> transactions = {}) {
    auto block =
        generate_block(std::move(transactions), newest_, database(), producer_, relay_, clock_);
    // The error is streamed only when the expectation fails, so error() is not called on a result
    // that holds a block. The check is not fatal: the test then goes on with the empty block
    // returned below.
    EXPECT_TRUE(block.has_value()) << block.error();
    return block.value_or(records::Block{});
  }
  std::int64_t stored_blocks() { return *store::testing::count_blocks(database()); }
  // A document of "Blocks" numbered `number` whose header holds nothing else.
  static mongo::Document unreadable_block(std::int64_t number) {
    // With no other header field and no body this cannot be read as a block. The number lets it
    // stand as the newest one: the tests use 99, past the blocks they make.
    mongo::Document header;
    header.append_int64("number", number);
    mongo::Document document;
    document.append_document("header", header);
    return document;
  }
  // A signed transfer of 1 from the producer's wallet to itself, with the fee given as decimal
  // text. The payee does not matter, as the test using it looks at the hash.
  records::Transaction pending(std::string_view fee) {
    return *wallet::build_transaction(own_.phrase, producer_.wallet,
                                      wallet::wallet_address(own_.public_key), producer_.wallet,
                                      *decimal::parse("1"), *decimal::parse(fee), "");
  }
};

TEST_F(GenerateBlock, TheFirstBlockStartsTheChain) {
  const records::Block block = make();
  EXPECT_EQ(block.header.number, 1);
  EXPECT_EQ(block.header.previous, "This Is The Genesis Block");
  // One clock reading appears in two forms: the first header has the genesis form, its reward
  // payout the offset form that later headers use too.
  EXPECT_EQ(block.header.date, "2025-06-12 10:11:12 UTC");
  EXPECT_EQ(block.body.coinbase.data.reward.date, "2025-06-12T10:11:12+00:00");
  EXPECT_EQ(decimal::to_string(block.body.coinbase.data.reward.data.value), "50.000000000000");
  EXPECT_EQ(block.header.validator, producer_.peer_id);
  EXPECT_EQ(block.header.relay, *relay_.peerid);
  // No transactions: the header's root is over the reward payout and "First".
  EXPECT_EQ(block.header.merkel,
            merkle_root({block.body.coinbase.data.reward.hash, "First"}).front());
  // The hash is taken of the body alone, and the signature is over the text of that hash, so the
  // body has to be final before the header is made.
  EXPECT_EQ(block.header.hash, records::block_hash(block.body));
  EXPECT_TRUE(crypto::ed25519_verify(producer_.wallet.key, crypto::bytes_of(block.header.hash),
                                     block.header.signature.signatgure.bytes));
  // The outer result says whether the query worked, the inner one whether there was a block.
  // Comparing whole blocks shows that no field is lost on the way through the database.
  auto stored = store::newest_block(database());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, block);
}

TEST_F(GenerateBlock, TheNextBlockFollowsTheNewestAndShareItsDate) {
  const records::Block first = make();
  // 10:11:12 becomes 10:11:42, so a date kept from the first block would show.
  now_ += 30s;
  const records::Transaction transaction = pending("0.01");
  const records::Block second = make({transaction});
  EXPECT_EQ(second.header.number, 2);
  EXPECT_EQ(second.header.previous, first.header.hash);
  EXPECT_EQ(second.header.date, "2025-06-12T10:11:42+00:00");
  EXPECT_EQ(second.body.coinbase.data.validator_fee.date, second.header.date);
  // One transaction: the coinbase root is that transaction's hash, the fourth text of the
  // header's root.
  const records::CoinbaseData& payouts = second.body.coinbase.data;
  EXPECT_EQ(second.body.coinbase.merkel, transaction.hash);
  // The order counts: reward, relay and validator payouts, then the coinbase root. Swapping two
  // hashes gives another root.
  EXPECT_EQ(second.header.merkel, merkle_root({payouts.reward.hash, payouts.relay_fee.hash,
                                               payouts.validator_fee.hash, transaction.hash})
                                      .front());
  EXPECT_EQ(stored_blocks(), 2);
}

TEST_F(GenerateBlock, PaysARelayOfTheRelayCollectionAtRandom) {
  const std::string a = wallet::wallet_address(wallet::generate_keypair().public_key);
  const std::string b = wallet::wallet_address(wallet::generate_keypair().public_key);
  for (const std::string& wallet : {a, b}) {
    ASSERT_TRUE(
        store::insert_relay(database(), store::RelayList::kInUse,
                            records::Relay{random_peer_id(), wallet, "/ip4/127.0.0.3/tcp/1"}));
  }
  std::set<std::string> paid;
  // The loop stops once both wallets were paid. If the pick is even, 40 blocks all pay the same
  // one with a chance of 2 * (1/2)^40, about 1 in 550 billion, so a failure here means the choice
  // is not random.
  for (int i = 0; i < 40 && paid.size() < 2; ++i) {
    paid.insert(wallet::wallet_address(make().body.coinbase.data.relay_wallet.key));
  }
  // Equality rather than size: the set would also differ if relay_, the working relay, had been
  // paid while stored ones were there.
  EXPECT_EQ(paid, (std::set<std::string>{a, b}));
}

// A document of "relay" that does not read, or whose wallet is no address, is passed over: the
// others are paid, and with none left the working relay.
TEST_F(GenerateBlock, PaysOnlyStoredRelaysItCanReadAndPay) {
  const std::string good = wallet::wallet_address(wallet::generate_keypair().public_key);
  // Goes through the store's own conversion, so a bad wallet text is the one thing wrong with the
  // document.
  auto stored = [](std::string wallet) {
    return store::relay_to_document(
        records::Relay{random_peer_id(), std::move(wallet), "/ip4/127.0.0.3/tcp/1"});
  };
  // The wallet is a number where text is expected, and the other fields are absent.
  const mongo::Document unreadable = mongo::Document().append_int32("wallet", 7);
  const struct {
    const char* name;
    std::vector<mongo::Document> documents;
    std::string paid;
  } cases[] = {
      {"an unreadable document first", {unreadable, stored(good)}, good},
      {"a wallet that is no address first", {stored("not an address"), stored(good)}, good},
      {"nothing payable", {unreadable, stored("not an address")}, relay_.wallet},
  };
  for (const auto& c : cases) {
    // Clears the documents of the case before, or its good relay could be paid in the "nothing
    // payable" case.
    ASSERT_TRUE(store::delete_all_relays(database(), store::RelayList::kInUse)) << c.name;
    for (const mongo::Document& document : c.documents) {
      ASSERT_TRUE(
          store::testing::insert_relay_document(database(), store::RelayList::kInUse, document))
          << c.name;
    }
    std::set<std::string> paid;
    // The pick is random, so a single block could miss the bad document by luck. With two
    // documents picked evenly, ten blocks would all miss it about once in 1024 runs.
    for (int i = 0; i < 10; ++i) {
      paid.insert(wallet::wallet_address(make().body.coinbase.data.relay_wallet.key));
    }
    EXPECT_EQ(paid, std::set<std::string>{c.paid}) << c.name;
  }
}

TEST_F(GenerateBlock, WithoutStoredRelaysTheWorkingRelayIsPaid) {
  EXPECT_EQ(wallet::wallet_address(make().body.coinbase.data.relay_wallet.key), relay_.wallet);
}

TEST_F(GenerateBlock, FailuresStoreNothing) {
  struct Case {
    std::string name;
    // Gets copies of the fixture's producer and relay, so a case cannot spoil the next one.
    std::function<void(Producer&, records::Relay&)> spoil;
    std::string_view error;
  };
  const Case cases[] = {
      {"wrong phrase", [](Producer& p, records::Relay&) { p.phrase = "wrong"; },
       "Your seed phrase is wrong!"},
      {"relay wallet", [](Producer&, records::Relay& r) { r.wallet = "nope"; },
       errors::kRelayWallet},
      {"relay peer id", [](Producer&, records::Relay& r) { r.peerid.reset(); },
       errors::kRelayPeerId},
  };
  for (const Case& c : cases) {
    Producer producer = producer_;
    records::Relay relay = relay_;
    c.spoil(producer, relay);
    auto block = generate_block({}, newest_, database(), producer, relay, clock_);
    ASSERT_FALSE(block.has_value()) << c.name;
    EXPECT_EQ(block.error(), c.error) << c.name;
  }
  // One count after the loop covers all the cases, as they share the database and newest_. newest_
  // has to stay empty too, or the node would build on a block that was not stored.
  EXPECT_EQ(stored_blocks(), 0);
  EXPECT_TRUE(newest_.empty());
}

TEST_F(GenerateBlock, FollowsTheNewestBlockInMemoryAndNeverReadsTheStoredChain) {
  // "Blocks" ends in a document no block can be read from: a block made after the newest block
  // the node keeps does not read it, as no per-block step reads the stored chain.
  const records::Block first = make();
  ASSERT_TRUE(store::testing::insert_block_document(database(), unreadable_block(99)));
  const records::Block second = make();
  // Number 2, not 100: the number comes from newest_. Reading the stored document 99 would have
  // failed, as the loading test further down shows.
  EXPECT_EQ(second.header.number, 2);
  EXPECT_EQ(second.header.previous, first.header.hash);
  // The list is replaced, not extended: it holds one block at most, however long the chain is.
  ASSERT_EQ(newest_.size(), 1U);
  EXPECT_EQ(newest_.front(), second);
}

TEST_F(GenerateBlock, StoreBlockKeepsTheNewestBlockOnlyOnceItIsStored) {
  // Number and hash are enough here, since store_block takes the block as it is given and does not
  // validate it.
  records::Block block;
  block.header.number = 7;
  block.header.hash = "h7";
  ASSERT_TRUE(store_block(block, database(), newest_));
  ASSERT_EQ(newest_.size(), 1U);
  EXPECT_EQ(newest_.front(), block);

  // Nothing is expected to listen on port 1, and the short timeout keeps the wait to about 100 ms.
  // The driver connects lazily, so making the handle succeeds and the failure comes with the first
  // operation.
  auto unreachable =
      store::connect_database_at("mongodb://127.0.0.1:1/?serverSelectionTimeoutMS=100", "none");
  ASSERT_TRUE(unreachable.has_value());
  // A number other than 7 makes a wrong update of newest_ visible below.
  records::Block next = block;
  next.header.number = 8;
  EXPECT_EQ(store_block(next, *unreachable, newest_).error(), errors::kInsertBlock);
  EXPECT_EQ(newest_.front(), block);
}

// Run again (a store that waited out a database outage after its first insert's answer was lost),
// a store finds the block there and stores no second copy, with or without the unique index.
TEST_F(GenerateBlock, StoringABlockTwiceStoresItOnce) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "with the chain's indexes" : "without indexes");
    // Dropping the database removes its indexes along with the documents, so each round has just
    // the indexes it creates itself.
    ASSERT_TRUE(database().drop());
    if (indexed) {
      ASSERT_TRUE(store::create_chain_indexes(database()));
    }
    // newest_ still holds the block of the round before. Left there, make() would produce number 2
    // after a block the dropped database no longer has.
    newest_.clear();
    const records::Block block = make();
    // make() has already stored this block, so this is the second store. It must succeed, not
    // report a duplicate, and leave the block as the newest.
    ASSERT_TRUE(store_block(block, database(), newest_));
    EXPECT_EQ(stored_blocks(), 1);
    ASSERT_EQ(newest_.size(), 1U);
    EXPECT_EQ(newest_.front(), block);
  }
}

TEST_F(GenerateBlock, LoadingAnUnreadableNewestBlockFailsAndKeepsTheHead) {
  const records::Block first = make();
  ASSERT_TRUE(store::testing::insert_block_document(database(), unreadable_block(99)));
  // A failed load must leave newest_ as it was. Emptying it before the read succeeded would make
  // the next block start a new chain.
  auto loaded = chain::reload_newest(database(), newest_);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().text, "Failed to deserialize block document");
  ASSERT_EQ(newest_.size(), 1U);
  EXPECT_EQ(newest_.front(), first);
}

TEST_F(GenerateBlock, LoadingTakesTheStoredNewestBlockOrNone) {
  // Puts a block in memory that the database does not have, so the load must empty newest_ itself.
  // An empty "Blocks" is a success, not an error.
  newest_.assign(1, records::Block{});
  ASSERT_TRUE(chain::reload_newest(database(), newest_));
  EXPECT_TRUE(newest_.empty());
  make();
  const records::Block second = make();
  // Emptied so that what is compared below can only come from the database.
  newest_.clear();
  ASSERT_TRUE(chain::reload_newest(database(), newest_));
  ASSERT_EQ(newest_.size(), 1U);
  EXPECT_EQ(newest_.front(), second);
}

TEST(CloneBlock, CopiesEveryField) {
  records::Block block;
  block.header.number = 7;
  block.body.transactions.resize(2);
  block.body.transactions[1].hash = "h";
  records::Block copy = clone_block(block);
  EXPECT_EQ(copy, block);
  // Changing the copy must not reach the original: the transactions are copied, not shared.
  copy.body.transactions[1].hash = "changed";
  EXPECT_EQ(block.body.transactions[1].hash, "h");
}

}  // namespace
}  // namespace chain
