// What the devnet's senders spend, summed against what the chain paid them: the ledger's check of
// a chain (unfunded_spends), the wallets the traffic and the network scenarios spend from, and
// the traffic itself on a relay, its transfers made into blocks as a node would make them.

#include "tools/devnet/funded_wallets.hpp"

#include <gtest/gtest.h>

#include "src/records/value_forms_json.hpp"
#include "tools/devnet/balance.hpp"
#include "tools/devnet/tests/chain_fixture.hpp"
#include "tools/devnet/tests/peer_client.hpp"
#include "tools/devnet/traffic.hpp"

namespace devnet {
namespace {

using testing::amount;
using testing::fresh_producer;
using testing::next_block;
using testing::transfer;
using testing::wallet_of;

TEST(UnfundedSpends, ATransferSpendsOnlyWhatItsSenderHeldBeforeIt) {
  const auto producer = fresh_producer();
  const auto friend_wallet = fresh_producer();
  const auto relay = wallet_of(2);
  struct Case {
    const char* name;
    // Made after a first block that pays `producer` 50.
    std::vector<records::Transaction> second_block;
    std::size_t unfunded;
  };
  const Case cases[] = {
      {"a sender the chain never paid", {transfer(friend_wallet, producer.wallet, "1", "0")}, 1},
      {"all the sender holds, fee included",
       {transfer(producer, friend_wallet.wallet, "49.99", "0.01")},
       0},
      {"one unit more than it holds", {transfer(producer, friend_wallet.wallet, "50", "0.01")}, 1},
      {"coins an earlier transfer of the block paid",
       {transfer(producer, friend_wallet.wallet, "2", "0"),
        transfer(friend_wallet, producer.wallet, "1.5", "0.5")},
       0},
      {"coins a later transfer of the block pays",
       {transfer(friend_wallet, producer.wallet, "1.5", "0.5"),
        transfer(producer, friend_wallet.wallet, "2", "0")},
       1},
      {"a negative value", {transfer(producer, friend_wallet.wallet, "-1", "0")}, 1},
      {"a negative fee", {transfer(producer, friend_wallet.wallet, "1", "-0.01")}, 1},
  };
  for (const Case& c : cases) {
    std::vector<records::Block> chain;
    next_block(chain, producer, relay);
    next_block(chain, fresh_producer(), relay, c.second_block);
    EXPECT_EQ(unfunded_spends(chain).size(), c.unfunded) << c.name;
  }
  // The coins a block's coinbase pays are the producer's from the next block on.
  std::vector<records::Block> chain;
  next_block(chain, producer, relay, {transfer(producer, friend_wallet.wallet, "1", "0")});
  EXPECT_EQ(unfunded_spends(chain).size(), 1u);
}

TEST(FundedWallets, SpendOnlyWhatTheChainPaidThemLessWhatIsPending) {
  const auto first = fresh_producer();
  const auto second = fresh_producer();
  const auto relay = wallet_of(2);
  FundedWallets wallets;
  ASSERT_TRUE(wallets.hold(first.phrase));
  ASSERT_TRUE(wallets.hold(second.phrase));
  ASSERT_TRUE(wallets.hold(first.phrase));  // held once
  EXPECT_FALSE(wallets.hold("not a seed phrase"));
  const auto value = amount("0.500000000000");
  const auto fee = amount("0.005000000000");
  EXPECT_FALSE(wallets.spend(second.wallet, value, fee).has_value()) << "nothing paid yet";

  std::vector<records::Block> chain;
  next_block(chain, first, relay);
  wallets.follow(chain);
  EXPECT_EQ(wallets.newest_followed(), 1);
  // 50 pays 99 transfers of 0.505, pending until a block holds them; the 100th finds no payer.
  std::vector<records::Transaction> pending;
  while (auto spent = wallets.spend(second.wallet, value, fee)) {
    EXPECT_EQ(spent->data.from, records::wallet_address_text(first.wallet));
    pending.push_back(*spent);
  }
  EXPECT_EQ(pending.size(), 99u);
  EXPECT_EQ(wallets.spend(second.wallet, value, fee).error(), "no wallet holds 0.505000000000");
  // One that was not sent after all frees what it held.
  wallets.withdraw(pending.back());
  pending.pop_back();
  EXPECT_TRUE(wallets.can_pay(value, fee));

  // A block holds the 98, which pay the second wallet 49 in the newest block: the first wallet
  // pays from its older coins while they last (0.51 of them), the second only after that.
  next_block(chain, fresh_producer(), relay, pending);
  wallets.follow({chain.back()});
  wallets.follow(chain);  // blocks followed already are skipped
  EXPECT_EQ(wallets.newest_followed(), 2);
  auto from_older = wallets.spend(std::nullopt, value, fee);
  ASSERT_TRUE(from_older.has_value());
  EXPECT_EQ(from_older->data.from, records::wallet_address_text(first.wallet));
  EXPECT_EQ(from_older->data.to, first.wallet);  // none named: back to itself
  auto from_newest = wallets.spend(first.wallet, value, fee);
  ASSERT_TRUE(from_newest.has_value());
  EXPECT_EQ(from_newest->data.from, records::wallet_address_text(second.wallet));
  // Once a block follows, the second wallet's coins are settled and it pays.
  next_block(chain, fresh_producer(), relay, {*from_older, *from_newest});
  wallets.follow(chain);
  auto settled = wallets.spend(first.wallet, value, fee);
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ(settled->data.from, records::wallet_address_text(second.wallet));
  next_block(chain, fresh_producer(), relay, {*settled});
  EXPECT_TRUE(unfunded_spends(chain).empty());
}

// The same transfer again and again, with the salts fixed so that each meets the last one's:
// the salt is drawn again while the hash is pending, and again once a block holds it, so every
// spend has a hash of its own and none is refused as a replay.
TEST(FundedWallets, ASpendNeverTakesTheHashOfAPendingOrFollowedOne) {
  const auto payer = fresh_producer();
  const auto payee = fresh_producer();
  std::vector<std::int32_t> salts = {5, 5, 6, 5, 6, 7};
  std::size_t next = 0;
  FundedWallets wallets([&] { return salts.at(next++); });
  ASSERT_TRUE(wallets.hold(payer.phrase));
  std::vector<records::Block> chain;
  next_block(chain, payer, wallet_of(2));
  wallets.follow(chain);
  const auto value = amount("0.500000000000");
  const auto fee = amount("0.005000000000");
  const auto first = wallets.spend(payee.wallet, value, fee);
  const auto second = wallets.spend(payee.wallet, value, fee);  // 5 is pending: 6
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->data.salt, 5);
  EXPECT_EQ(second->data.salt, 6);
  next_block(chain, fresh_producer(), wallet_of(2), {*first, *second});
  wallets.follow(chain);
  const auto third = wallets.spend(payee.wallet, value, fee);  // 5 and 6 are in the chain: 7
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->data.salt, 7);
  EXPECT_EQ(next, salts.size());
}

// The traffic on a relay whose chain starts with the traffic's first block: what it sends,
// made into blocks by a peer as a node would make them, is all funded, and the traffic goes on
// once a block takes its pending transfers.
TEST(Traffic, SpendsWhatTheFirstBlockPaidItsWallet) {
  const TrafficWallet funds = make_traffic_wallet();
  EXPECT_EQ(funds.first_block.header.number, 1);
  DevnetOptions options;
  options.relays.front().chain = {funds.first_block};
  auto network = Devnet::start(std::move(options));
  ASSERT_TRUE(network.has_value()) << network.error();
  runtime::ThreadPool pool(3);
  testing::PeerClient producer_peer(pool);
  producer_peer.dial(network->relay(0).p2p_address);
  ASSERT_TRUE(network->events()
                  .wait_for(
                      [&](const Event& e) {
                        return e.kind == EventKind::kPeerSubscribed &&
                               e.peer == producer_peer.peer_text();
                      },
                      testing::kWait)
                  .has_value());

  const Traffic traffic(*network, funds.phrase, std::chrono::milliseconds(5));
  const auto producer = fresh_producer();
  network->add_validator(0, records::VSync{producer.peer_id, "", producer.wallet, 0, "", ""});
  const auto relay_wallet = *records::decode_wallet_address(network->relay(0).wallet);
  // Each block takes the 40 transfers heard since the one before.
  for (std::int64_t number = 2; number <= 3; ++number) {
    std::vector<records::Transaction> heard;
    while (heard.size() < 40) {
      auto message = producer_peer.next_gossip();
      ASSERT_TRUE(message.has_value()) << "the traffic went quiet after " << heard.size();
      if (const auto* transfer = std::get_if<records::Transaction>(&message->first.value)) {
        heard.push_back(*transfer);
      }
    }
    auto chain = network->chain(0);
    const auto block = next_block(chain, producer, relay_wallet, heard);
    const std::size_t from = network->events().size();
    ASSERT_TRUE(producer_peer.publish(
        records::GossipMessage{records::BlockMessage{block, records::testing::random_peer_id()}}));
    ASSERT_TRUE(network->events()
                    .wait_for(
                        [&](const Event& e) {
                          return e.kind == EventKind::kBlockAppended && e.number == number;
                        },
                        testing::kWait, from)
                    .has_value());
  }
  const auto chain = network->chain(0);
  EXPECT_EQ(chain.size(), 3u);
  EXPECT_EQ(unfunded_spends(chain), std::vector<std::string>{});
}

}  // namespace
}  // namespace devnet
