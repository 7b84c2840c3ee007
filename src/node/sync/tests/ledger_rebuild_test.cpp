// The run's ledger at a start and after a restore: the balances the stored blocks give, by an
// independent sum over the chain, whatever "persons" or a planted kept form says; a start reads
// the kept form and rebuilds only where it is missing or stale, with a log line; a pass through a
// database that is away waits for it, and a failed pass says what the database client said.
#include "src/node/sync/ledger_rebuild.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>

#include "platform/mongo/tests/closed_port.hpp"
#include "platform/mongo/tests/dev_database.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_reward.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/node/loop/ledger_keeping.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/blocks.hpp"
#include "src/store/kept_ledger.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace node {
namespace {

using records::testing::random_peer_id;

std::string log_text() {
  std::ifstream file(base::log_file_path());
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::size_t rebuilds_logged() {
  const std::string text = log_text();
  std::size_t count = 0;
  for (auto at = text.find(kRebuildingLedger); at != std::string::npos;
       at = text.find(kRebuildingLedger, at + 1)) {
    ++count;
  }
  return count;
}

// Each wallet's balance as the stored chain gives it, summed here from the whole blocks: every
// payout and transfer received, less every transfer's value and fee sent (a payout takes from
// no one), at 12 places.
std::map<std::string, std::string> chain_sum(const mongo::Database& db) {
  std::map<std::string, decimal::Decimal> sums;
  const auto add = [&](const std::string& wallet, const records::Amount& amount, bool credit) {
    decimal::Decimal& total =
        sums.try_emplace(wallet, decimal::rescale(records::Amount{}, chain::kAmountScale))
            .first->second;
    const decimal::Decimal term = decimal::rescale(amount, chain::kAmountScale);
    total = decimal::rescale(*(credit ? decimal::add(total, term) : decimal::subtract(total, term)),
                             chain::kAmountScale);
  };
  const auto book = [&](const records::TrxData& data, bool payout) {
    add(records::wallet_address_text(data.to), data.value, true);
    if (!payout && records::decode_wallet_address(data.from)) {
      add(data.from, data.value, false);
      add(data.from, data.fee, false);
    }
  };
  for (const records::Block& block : store::newest_blocks(db, 0, 1'000'000).blocks) {
    const records::CoinbaseData& payouts = block.body.coinbase.data;
    for (const auto* payout : {&payouts.reward, &payouts.relay_fee, &payouts.validator_fee}) {
      book(payout->data, true);
    }
    for (const records::Transaction& transaction : block.body.transactions) {
      book(transaction.data, false);
    }
  }
  std::map<std::string, std::string> texts;
  for (const auto& [wallet, sum] : sums) texts[wallet] = decimal::to_string(sum);
  return texts;
}

std::map<std::string, std::string> balances_of(const chain::Ledger& ledger) {
  std::map<std::string, std::string> texts;
  for (const auto& [wallet, balance] : ledger.balances()) {
    texts[records::wallet_address_text(wallet)] = decimal::to_string(balance);
  }
  return texts;
}

class LedgerRebuild : public mongo::testing::DevDatabase {
 protected:
  LedgerRebuild() : wait_{[] { return true; }, sink_, std::chrono::milliseconds(0)} {}
  void SetUp() override {
    // The rebuilds are counted in the log: a log of this process's own, which no suite running
    // beside it writes to.
    std::filesystem::create_directories(log_folder_);
    base::use_log_folder(log_folder_);
    DevDatabase::SetUp();
    kept_.emplace(database(), wait_);
  }
  void TearDown() override {
    kept_.reset();
    DevDatabase::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(log_folder_, ignored);
  }

  // A block after the newest of `newest_` paying `to` from the own wallet, stored and booked as
  // the node books one (or only inserted: a process that ended before the ledger's write).
  records::Block next(const records::WalletAddress& to, bool booked = true) {
    std::vector<records::Transaction> transactions;
    if (!newest_.empty()) {
      transactions.push_back(
          *wallet::build_transaction(own_.phrase, own_key_, records::wallet_address_text(own_key_),
                                     to, *decimal::parse("1.25"), *decimal::parse("0.01"), ""));
    }
    records::Block block = chain::testing::next_block(
        newest_, producer_, relay_wallet_, random_peer_id(), clock_, std::move(transactions));
    if (booked) {
      EXPECT_TRUE(store_and_book(wait_, database(), ledger_, *kept_, block, newest_));
    } else {
      EXPECT_TRUE(chain::store_block(block, database(), newest_));
    }
    return block;
  }
  // What the node does before a rebuild and at the end of a run: the queued kept writes land.
  void settle() { EXPECT_TRUE(kept_->settle(std::chrono::seconds(30))); }
  std::expected<chain::Ledger, std::string> start() {
    settle();
    std::vector<records::Block> newest;
    return start_on_chain(database(), own_key_, newest, wait_);
  }

  base::testing::RecordingSink sink_;
  const DatabaseWait wait_;
  const wallet::GeneratedPair own_ = wallet::generate_keypair();
  const records::WalletAddress own_key_{own_.public_key};
  const records::WalletAddress payee_{wallet::generate_keypair().public_key};
  const records::WalletAddress relay_wallet_{wallet::generate_keypair().public_key};
  const chain::Producer producer_{own_key_, random_peer_id(), own_.phrase};
  const chain::Clock clock_ = chain::system_clock();
  std::vector<records::Block> newest_;
  SharedLedger ledger_;
  std::optional<KeptWriter> kept_;
  const std::filesystem::path log_folder_ =
      std::filesystem::temp_directory_path() / ("mvtest_log_" + std::to_string(getpid()));
};

TEST_F(LedgerRebuild, TheChainGivesTheBalancesAndADifferentPersonIsLogged) {
  const records::Block first = next(payee_);
  const records::Block second = next(payee_);
  const records::Person stale{records::wallet_address_text(own_key_), *decimal::parse("12.5"), {}};
  ASSERT_TRUE(store::testing::insert_person(database(), stale));

  settle();
  auto ledger = rebuild_ledger(database(), own_key_, newest_, wait_, kAfterRestore);
  ASSERT_TRUE(ledger) << ledger.error();
  // Two rewards and the validator's half of the fee, less the spend and its fee.
  EXPECT_EQ(decimal::to_string(ledger->balance(own_key_)), "98.745000000000");
  EXPECT_EQ(decimal::to_string(ledger->balance(payee_)), "1.250000000000");
  EXPECT_EQ(balances_of(*ledger), chain_sum(database()));
  // The stored hashes, the transaction's and each block's three payouts', are kept beside the
  // chain and held by the rebuilt ledger itself, which so has nothing to ask the store.
  const std::string_view asked[] = {second.body.transactions.front().hash,
                                    first.body.coinbase.data.reward.hash,
                                    second.body.coinbase.data.validator_fee.hash, "not stored"};
  EXPECT_EQ(store::kept_hashes_among(database(), asked).value().size(), 3u);
  EXPECT_EQ(database().collection("ledger_hashes").count_documents(mongo::Document()), 7);
  EXPECT_TRUE(ledger->holds_every_hash());
  EXPECT_EQ(ledger->stored_hashes(), 7u);
  for (std::string_view hash : std::span(asked).first(3)) EXPECT_TRUE(ledger->holds(hash));
  EXPECT_EQ(base::last_message(), "Balance of " + records::wallet_address_text(own_key_) +
                                      " in persons is 12.5, the chain gives 98.745000000000");
}

// A restart reads what was kept; a process that ended between a block's insert and the ledger's
// write, and a kept form gone, are rebuilt from the chain (and the log says so); a restore over a
// planted kept form gives the restored chain's balances. Each time: the independent sum.
TEST_F(LedgerRebuild, StartsAndRestoresGiveTheChainsBalances) {
  for (int i = 0; i < 4; ++i) next(i % 2 == 0 ? payee_ : relay_wallet_);

  std::size_t rebuilds = rebuilds_logged();
  auto restarted = start();
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(rebuilds_logged(), rebuilds) << "a kept form that covers the chain is read";
  EXPECT_EQ(balances_of(*restarted), chain_sum(database()));
  EXPECT_FALSE(restarted->holds_every_hash()) << "its stored hashes stay in the store";

  next(payee_, /*booked=*/false);
  auto after_crash = start();
  ASSERT_TRUE(after_crash) << after_crash.error();
  EXPECT_EQ(rebuilds_logged(), rebuilds + 1);
  EXPECT_NE(log_text().find(std::string(kRebuildingLedger) + "it covers block 4"),
            std::string::npos);
  EXPECT_EQ(balances_of(*after_crash), chain_sum(database()));
  EXPECT_TRUE(after_crash->holds_every_hash());
  auto again = start();
  ASSERT_TRUE(again);
  EXPECT_EQ(rebuilds_logged(), rebuilds + 1) << "the rebuild was kept";
  EXPECT_EQ(balances_of(*again), chain_sum(database()));

  ASSERT_TRUE(database().collection("ledger_head").delete_many(mongo::Document()));
  auto without_head = start();
  ASSERT_TRUE(without_head);
  EXPECT_EQ(rebuilds_logged(), rebuilds + 2);
  EXPECT_EQ(balances_of(*without_head), chain_sum(database()));

  // A restore replaces the chain; the kept form claims the restored chain's newest block and a
  // fortune for the payee.
  ASSERT_TRUE(database().collection("Blocks").delete_many(mongo::Document()));
  newest_.clear();
  next(relay_wallet_, /*booked=*/false);
  const records::Block restored_newest = next(relay_wallet_, /*booked=*/false);
  ASSERT_TRUE(store::keep_block(
      database(), store::KeptBlock{{restored_newest.header.hash, restored_newest.header.number},
                                   {{payee_, *decimal::parse("1000000")}},
                                   {}}));
  auto restored = rebuild_ledger(database(), own_key_, newest_, wait_, kAfterRestore);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(balances_of(*restored), chain_sum(database()));
  EXPECT_EQ(decimal::to_string(restored->balance(payee_)), "0.000000000000");
  auto after_restore = start();
  ASSERT_TRUE(after_restore);
  EXPECT_EQ(balances_of(*after_restore), chain_sum(database()));
}

// The pass over the chain waits for a database that does not answer as any store operation does
// (here it never comes back, so the pass is tried twice), and its failure carries the client's
// message, not a text alone.
TEST(LedgerPass, WaitsForTheDatabaseAndSaysWhyItFailed) {
  const mongo::Database away = mongo::testing::away_database();
  base::testing::RecordingSink sink;
  int pings = 0;
  const DatabaseWait wait{[&] { return ++pings > 1; }, sink, std::chrono::seconds(30),
                          std::chrono::milliseconds(0)};
  auto ledger = rebuild_ledger(away, records::WalletAddress{}, {}, wait, kAfterRestore);
  ASSERT_FALSE(ledger);
  EXPECT_EQ(pings, 3);  // away, back, and the second failure's ping
  EXPECT_TRUE(ledger.error().starts_with("Failed to query collection: ")) << ledger.error();
  EXPECT_GT(ledger.error().size(), std::string_view("Failed to query collection: ").size());

  auto pass = store::for_each_stored_booking(away, [](const records::Block&) {});
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error().kind, store::ErrorKind::kQuery);
  EXPECT_TRUE(pass.error().text.starts_with("Failed to query collection: ")) << pass.error().text;
  EXPECT_GT(pass.error().text.size(), std::string_view("Failed to query collection: ").size());
}

}  // namespace
}  // namespace node
