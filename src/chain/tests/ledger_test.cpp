#include "src/chain/ledger.hpp"

#include <gtest/gtest.h>

#include "src/chain/testing/chain.hpp"
#include "src/chain/testing/forged_blocks.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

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

// A payout credits its payee and takes nothing from a wallet it names as its sender; its hash is
// kept as a transaction's is.
TEST(Ledger, APayoutOnlyCredits) {
  const wallet::GeneratedPair producer = wallet::generate_keypair();
  const records::WalletAddress producer_wallet{producer.public_key};
  const records::WalletAddress victim{wallet::generate_keypair().public_key};
  const Clock clock = [] { return sys_days{2026y / 1 / 2} + 3h; };
  records::Block block =
      testing::next_block({}, Producer{producer_wallet, random_peer_id(), producer.phrase}, victim,
                          random_peer_id(), clock, {});
  records::Transaction& relay_fee = block.body.coinbase.data.relay_fee;
  relay_fee.data.from = records::wallet_address_text(victim);
  relay_fee.data.fee = *decimal::parse("1000");
  testing::reissue(relay_fee, producer.phrase, producer_wallet);
  Ledger ledger;
  ASSERT_TRUE(ledger.apply(block));
  EXPECT_EQ(decimal::to_string(ledger.balance(victim)), "0.000000000000");
  EXPECT_EQ(ledger.balance(producer_wallet), *decimal::parse("50"));
  EXPECT_TRUE(ledger.holds(relay_fee.hash));
  EXPECT_TRUE(ledger.holds(block.body.coinbase.data.reward.hash));
  EXPECT_EQ(ledger.stored_hashes(), 3u);
}

// A block one of whose terms would leave the decimal range is booked not in part but not at all.
TEST(Ledger, ABookingOutOfRangeBooksNothing) {
  const wallet::GeneratedPair producer = wallet::generate_keypair();
  const wallet::GeneratedPair sender = wallet::generate_keypair();
  const Producer maker{records::WalletAddress{producer.public_key}, random_peer_id(),
                       producer.phrase};
  const records::WalletAddress from{sender.public_key};
  const records::WalletAddress to{wallet::generate_keypair().public_key};
  const Clock clock = [] { return sys_days{2026y / 1 / 2} + 3h; };
  // 7e16 at 12 places fills 7e28 of the 96-bit magnitude's 7.9e28: twice is out of range.
  auto huge = [&] {
    return *wallet::build_transaction(sender.phrase, from, records::wallet_address_text(from), to,
                                      *decimal::parse("70000000000000000"), *decimal::parse("0"),
                                      "");
  };
  const records::Block first =
      testing::next_block({}, maker, to, random_peer_id(), clock, {huge()});
  const records::Block second =
      testing::next_block({first}, maker, to, random_peer_id(), clock, {huge()});
  Ledger ledger;
  EXPECT_TRUE(ledger.fits(first));
  ASSERT_TRUE(ledger.apply(first));
  EXPECT_FALSE(ledger.fits(second));
  auto booked = ledger.apply(second);
  ASSERT_FALSE(booked.has_value());
  EXPECT_EQ(booked.error().kind, decimal::ErrorKind::kOverflow);
  EXPECT_EQ(ledger.balance(to), *decimal::parse("70000000000000000"));
  EXPECT_EQ(ledger.balance(from), *decimal::parse("-70000000000000000"));
  EXPECT_EQ(ledger.balance(maker.wallet), *decimal::parse("50"));
  EXPECT_FALSE(ledger.holds(second.body.transactions.front().hash));
  EXPECT_FALSE(ledger.holds(second.body.coinbase.data.reward.hash));
}

}  // namespace
}  // namespace chain
