#include "src/chain/ledger.hpp"

#include <gtest/gtest.h>

#include "src/chain/testing/chain.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/wallet/key_pair.hpp"

namespace chain {
namespace {

using namespace std::chrono;
using records::testing::random_peer_id;

// One stored block: its producer holds the reward (50) and a wallet it never names nothing.
TEST(Ledger, TheStoredChainGivesTheBalances) {
  const wallet::GeneratedPair producer = wallet::generate_keypair();
  const records::WalletAddress producer_wallet{producer.public_key};
  const records::WalletAddress relay_wallet{wallet::generate_keypair().public_key};
  const records::WalletAddress stranger{wallet::generate_keypair().public_key};
  const Clock clock = [] { return sys_days{2026y / 1 / 2} + 3h; };
  Ledger ledger;
  ledger.apply(testing::next_block({}, Producer{producer_wallet, random_peer_id(), producer.phrase},
                                   relay_wallet, random_peer_id(), clock, {}));
  EXPECT_EQ(ledger.balance(producer_wallet), *decimal::parse("50"));
  EXPECT_EQ(decimal::to_string(ledger.balance(stranger)), "0.000000000000");
}

}  // namespace
}  // namespace chain
