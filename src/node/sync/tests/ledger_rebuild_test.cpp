// The run's ledger read anew from the stored chain: the balances and stored hashes the blocks
// give, whatever "persons" says, and a log line where it says otherwise.
#include "src/node/sync/ledger_rebuild.hpp"

#include <gtest/gtest.h>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace node {
namespace {

using records::testing::random_peer_id;

class LedgerRebuild : public mongo::testing::DevDatabase {};

TEST_F(LedgerRebuild, TheChainGivesTheBalancesAndADifferentPersonIsLogged) {
  const wallet::GeneratedPair own = wallet::generate_keypair();
  const records::WalletAddress own_key{own.public_key};
  const records::WalletAddress payee{wallet::generate_keypair().public_key};
  const chain::Producer producer{own_key, random_peer_id(), own.phrase};
  const chain::Clock clock = chain::system_clock();
  const records::Transaction spend =
      *wallet::build_transaction(own.phrase, own_key, records::wallet_address_text(own_key), payee,
                                 *decimal::parse("10"), *decimal::parse("0.1"), "");
  std::vector<records::Block> newest;
  const records::Block first =
      chain::testing::next_block({}, producer, payee, random_peer_id(), clock);
  ASSERT_TRUE(chain::store_block(first, database(), newest));
  const records::Block second =
      chain::testing::next_block(newest, producer, payee, random_peer_id(), clock, {spend});
  ASSERT_TRUE(chain::store_block(second, database(), newest));
  const records::Person stale{records::wallet_address_text(own_key), *decimal::parse("12.5"), {}};
  ASSERT_TRUE(store::testing::insert_person(database(), stale));

  auto ledger = rebuild_ledger(database(), own_key);
  ASSERT_TRUE(ledger) << ledger.error();
  // Two rewards, the spend and its fee, and the validator's half of that fee.
  EXPECT_EQ(decimal::to_string(ledger->balance(own_key)), "89.950000000000");
  EXPECT_EQ(decimal::to_string(ledger->balance(payee)), "10.050000000000");
  EXPECT_TRUE(ledger->holds(spend.hash));
  EXPECT_TRUE(ledger->holds(first.body.coinbase.data.reward.hash));
  EXPECT_TRUE(ledger->holds(second.body.coinbase.data.validator_fee.hash));
  // The transaction and each block's three payouts.
  EXPECT_EQ(ledger->stored_hashes(), 7u);
  EXPECT_EQ(base::last_message(), "Balance of " + records::wallet_address_text(own_key) +
                                      " in persons is 12.5, the chain gives 89.950000000000");
}

}  // namespace
}  // namespace node
