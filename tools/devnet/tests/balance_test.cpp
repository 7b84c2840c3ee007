#include "tools/devnet/balance.hpp"

#include <gtest/gtest.h>

#include "tools/devnet/tests/chain_fixture.hpp"

namespace devnet {
namespace {

using testing::next_block;
using testing::transfer;
using testing::wallet_of;

std::string text_of(const std::vector<records::Block>& chain, const records::WalletAddress& who) {
  auto balance = wallet_balance(chain, who);
  EXPECT_TRUE(balance.has_value());
  return balance ? decimal::to_string(*balance) : "";
}

TEST(WalletBalance, PayoutsAndTransfersAtTwelvePlaces) {
  const auto producer = wallet_of(1);
  const auto relay = wallet_of(2);
  const auto friend_wallet = wallet_of(3);
  const auto stranger = wallet_of(4);
  const std::string producer_text = records::wallet_address_text(producer);
  std::vector<records::Block> chain;
  next_block(chain, producer, relay);
  // The producer pays its friend 1.5 with a fee of 0.01; the fee is split between the relay
  // and the producer of the second block, which is the producer itself. Amounts carry other
  // scales than 12 on purpose: every term is rescaled, the sum is exact.
  next_block(chain, {producer,
                     relay,
                     "50.0",
                     "0.005",
                     "0.0050000000001",
                     {transfer(producer_text, friend_wallet, "1.5", "0.01")}});
  // The friend sends back 0.25 with no fee, in a block of another producer.
  next_block(chain,
             {stranger,
              relay,
              "50",
              "0",
              "0",
              {transfer(records::wallet_address_text(friend_wallet), producer, "0.25", "0")}});

  const struct {
    const char* who;
    records::WalletAddress wallet;
    std::string expected;
  } cases[] = {
      // 50 + 50 + 0.005 (validator share, truncated at 12 places) - 1.5 - 0.01 + 0.25
      {"producer", producer, "98.745000000000"},   {"relay", relay, "0.005000000000"},
      {"friend", friend_wallet, "1.250000000000"}, {"stranger", stranger, "50.000000000000"},
      {"nobody", wallet_of(9), "0.000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(chain, c.wallet), c.expected) << c.who;
  }
  EXPECT_EQ(text_of({}, producer), "0.000000000000");
}

TEST(WalletBalance, SpendingMoreThanReceivedGoesNegative) {
  // The relay does not validate: a chain that overspends shows it instead of hiding it.
  const auto spender = wallet_of(5);
  std::vector<records::Block> chain;
  next_block(chain, {wallet_of(6),
                     wallet_of(7),
                     "50",
                     "0",
                     "0",
                     {transfer(records::wallet_address_text(spender), wallet_of(6), "2", "0.5")}});
  EXPECT_EQ(text_of(chain, spender), "-2.500000000000");
}

}  // namespace
}  // namespace devnet
