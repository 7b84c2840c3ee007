/*
 * Checks how the fees of a block are divided and how the coinbase, the record that pays the
 * block's reward and fees, is put together. The split is tested on its own first, with bare
 * transactions that carry a fee and a hash. The fixture then supplies a real key pair, a relay
 * wallet and a fixed date, and its tests go through build_coinbase: an empty block, a block with
 * fees, payout hashes the chain already holds, and a phrase that cannot sign. Amounts are mostly
 * compared as text, so the number of decimal places counts as well as the value.
 */
#include "src/chain/coinbase.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/chain/merkle_root.hpp"
#include "src/records/chain_json.hpp"
#include "src/wallet/key_pair.hpp"

namespace chain {
namespace {

// Fills in just the fee and the hash, with no signature, which is enough for splitting fees and
// for the merkle root. The fee must parse, since the result is dereferenced unchecked. Tests that
// look at the root pass distinct hashes instead of the shared default.
records::Transaction with_fee(std::string_view fee, std::string hash = "h") {
  records::Transaction transaction;
  transaction.hash = std::move(hash);
  transaction.data.fee = *decimal::parse(fee);
  return transaction;
}

TEST(SplitFees, GivesTheRelayHalfTruncatedAndTheValidatorTheRest) {
  struct Case {
    std::vector<std::string_view> fees;
    std::string_view sum, relay, validator;
  };
  const Case cases[] = {
      {{}, "0.000000000000", "0.000000000000", "0.000000000000"},
      {{"0.010000000000", "0.010000000000", "0.010000000000"},
       "0.030000000000",
       "0.015000000000",
       "0.015000000000"},
      // The odd last unit goes to the validator.
      {{"0.000000000003"}, "0.000000000003", "0.000000000001", "0.000000000002"},
      // Fees beyond 12 places are summed exactly; the split uses the truncated sum.
      {{"0.0000000000015", "0.0000000000016"},
       "0.0000000000031",
       "0.000000000001",
       "0.000000000002"},
      {{"1", "0.5"}, "1.5", "0.75", "0.75"},
  };
  for (const Case& c : cases) {
    std::vector<records::Transaction> block;
    for (std::string_view fee : c.fees) block.push_back(with_fee(fee));
    auto split = split_fees(block);
    ASSERT_TRUE(split.has_value());
    // The sum is compared unpadded, so its scale is pinned too: 1 and 0.5 give 1.5, while an empty
    // block gives zero with twelve places.
    EXPECT_EQ(decimal::to_string(split->fees), c.sum);
    // The shares are brought to 12 places on both sides, so 0.75 and 0.750000000000 count as equal
    // here.
    EXPECT_EQ(decimal::to_string(decimal::rescale(split->relay_share, 12)),
              decimal::to_string(decimal::rescale(*decimal::parse(c.relay), 12)));
    EXPECT_EQ(decimal::to_string(decimal::rescale(split->validator_share, 12)),
              decimal::to_string(decimal::rescale(*decimal::parse(c.validator), 12)));
  }
}

TEST(SplitFees, AnOverflowingSumIsAnErrorNotAWrappedNumber) {
  const std::string huge = "79228162514264337593543950335";  // the largest 96-bit magnitude
  // The huge fee is 2^96 - 1 at scale 0, so adding 1 has no representation left.
  auto split = split_fees({with_fee(huge), with_fee("1")});
  EXPECT_FALSE(split.has_value());
}

class BuildCoinbase : public ::testing::Test {
 protected:
  // Must stay above own_, which is initialised from its public key; members are built in
  // declaration order.
  wallet::GeneratedPair own_pair_ = wallet::generate_keypair();
  records::WalletAddress own_{own_pair_.public_key};
  records::WalletAddress relay_{wallet::generate_keypair().public_key};
  std::string date_ = "2026-12-15T10:00:00+00:00";
};

TEST_F(BuildCoinbase, WithoutTransactionsStillPaysThreeTimes) {
  // The relay is paid zero instead of being left out, so the coinbase has the same three payouts
  // whether or not there were fees.
  auto coinbase = build_coinbase(own_, {}, {}, own_pair_.phrase, date_, relay_);
  ASSERT_TRUE(coinbase.has_value());
  EXPECT_EQ(coinbase->merkel, "First");
  EXPECT_EQ(coinbase->size, 0u);
  const records::CoinbaseData& data = coinbase->data;
  EXPECT_EQ(decimal::to_string(data.fees), "0.000000000000");
  EXPECT_EQ(decimal::to_string(data.reward.data.value), "50.000000000000");
  EXPECT_EQ(decimal::to_string(data.relay_fee.data.value), "0.000000000000");
  EXPECT_EQ(decimal::to_string(data.validator_fee.data.value), "0.000000000000");
  EXPECT_EQ(data.reward.data.to, own_);
  EXPECT_EQ(data.validator_fee.data.to, own_);
  EXPECT_EQ(data.relay_fee.data.to, relay_);
  EXPECT_EQ(data.relay_wallet, relay_);
  // The producer's key stands on the relay's payout as well; the payee never signs.
  for (const records::Transaction* payout : {&data.reward, &data.relay_fee, &data.validator_fee}) {
    EXPECT_EQ(payout->data.from, "Coinbase");
    EXPECT_EQ(decimal::to_string(payout->data.fee), "0.000000000000");
    EXPECT_EQ(payout->date, date_);
    EXPECT_EQ(payout->sign.key, own_);
  }
  EXPECT_EQ(coinbase->hash, records::coinbase_hash(coinbase->data));
}

TEST_F(BuildCoinbase, PaysTheSplitAndRootsTheTransactionHashes) {
  const std::vector<records::Transaction> block = {with_fee("0.000000000003", "x"),
                                                   with_fee("0.01", "y"), with_fee("0", "z")};
  auto coinbase = build_coinbase(own_, block, {}, own_pair_.phrase, date_, relay_);
  ASSERT_TRUE(coinbase.has_value());
  EXPECT_EQ(coinbase->merkel, merkle_root({"x", "y", "z"}).front());
  EXPECT_EQ(coinbase->size, 3u);
  // 0.000000000003 + 0.01 + 0 is 0.010000000003. Half of it is 0.0050000000015, which the relay
  // gets cut to 0.005000000001, and the validator takes the remaining 0.005000000002.
  EXPECT_EQ(decimal::to_string(coinbase->data.fees), "0.010000000003");
  EXPECT_EQ(decimal::to_string(coinbase->data.relay_fee.data.value), "0.005000000001");
  EXPECT_EQ(decimal::to_string(coinbase->data.validator_fee.data.value), "0.005000000002");
}

// Block validation refuses a payout whose hash the chain holds: one made with such a hash is made
// again with a fresh salt, and only a chain that holds every hash gets no coinbase.
TEST_F(BuildCoinbase, NoPayoutRepeatsAStoredHash) {
  std::vector<std::string> refused;
  // Claims that the first two hashes it is asked about are stored and remembers them, then reports
  // every later one as free.
  const StoredHash first_two_stored = [&](std::string_view hash) {
    if (refused.size() >= 2) return false;
    refused.emplace_back(hash);
    return true;
  };
  auto coinbase = build_coinbase(own_, {}, {}, own_pair_.phrase, date_, relay_, first_two_stored);
  ASSERT_TRUE(coinbase.has_value());
  ASSERT_EQ(refused.size(), 2u);
  const records::CoinbaseData& data = coinbase->data;
  for (const records::Transaction* payout : {&data.reward, &data.relay_fee, &data.validator_fee}) {
    EXPECT_EQ(std::ranges::count(refused, payout->hash), 0) << payout->hash;
    // A new salt changes the data, so the hash must have been made again from the data that is
    // finally returned.
    EXPECT_EQ(payout->hash, records::transaction_hash(payout->data));
  }
  EXPECT_NE(data.relay_fee.hash, data.validator_fee.hash);

  // With no hash ever free, the search for a salt has to give up by itself and return an error;
  // otherwise this call would not come back.
  auto none_free = build_coinbase(own_, {}, {}, own_pair_.phrase, date_, relay_,
                                  [](std::string_view) { return true; });
  ASSERT_FALSE(none_free.has_value());
  EXPECT_EQ(none_free.error(), errors::kPayoutSalt);
}

TEST_F(BuildCoinbase, AWrongPhraseFailsWithTheKeyLibrarysText) {
  auto coinbase = build_coinbase(own_, {}, {}, "wrong", date_, relay_);
  ASSERT_FALSE(coinbase.has_value());
  EXPECT_EQ(coinbase.error(), "Your seed phrase is wrong!");
}

}  // namespace
}  // namespace chain
