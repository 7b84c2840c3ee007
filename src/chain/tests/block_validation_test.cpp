/*
 * Runs check_block on blocks made in memory with real keys and signatures, without a database. A
 * test takes a good block from next(), spoils one part and, where the check it aims at comes after
 * the hash and signature, makes the header again so that the block gets that far. check() builds
 * the chain view the block is judged against: the newest block, the expected leader, the
 * registered wallet and a ledger. Rejections are compared by their text, in some tests also by the
 * kind of check, because the order of the checks is part of what is tested.
 */
#include "src/chain/block_validation.hpp"

#include <gtest/gtest.h>

#include "src/chain/block_making.hpp"
#include "src/chain/coinbase.hpp"
#include "src/chain/merkle_root.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/chain/testing/forged_blocks.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace chain {
namespace {

using namespace std::chrono;

using records::testing::random_peer_id;

// A chain made in memory by the same steps as block making.
class CheckBlock : public ::testing::Test {
 protected:
  wallet::GeneratedPair own_ = wallet::generate_keypair();
  Producer producer_{records::WalletAddress{own_.public_key}, random_peer_id(), own_.phrase};
  // Besides being paid the relay share, this wallet serves as any wallet that is not the
  // producer's: payee of transfers, wrongly registered signer and victim of forged payouts.
  records::WalletAddress relay_wallet_{wallet::generate_keypair().public_key};
  Clock clock_ = [] { return sys_days{2026y / 1 / 2} + 3h; };

  // Sends 2 from the producer's wallet, which the first block's reward of 50 pays.
  records::Transaction transfer(std::string_view fee) {
    return *wallet::build_transaction(own_.phrase, producer_.wallet,
                                      wallet::wallet_address(own_.public_key), relay_wallet_,
                                      *decimal::parse("2"), *decimal::parse(fee), "");
  }
  // The relay's peer id is random for each block, so a test that makes the header again has to
  // pass block.header.relay back in.
  records::Block next(const std::vector<records::Block>& last_block,
                      std::vector<records::Transaction> transactions = {}) {
    return testing::next_block(last_block, producer_, relay_wallet_, random_peer_id(), clock_,
                               std::move(transactions));
  }
  // `wallet`: the producer's registered one unless the case names another (none: `registered`
  // false).
  std::expected<void, Rejection> check(const records::Block& block,
                                       const std::vector<records::Block>& last_block,
                                       std::optional<records::PeerId> leader = std::nullopt,
                                       std::optional<records::WalletAddress> wallet = {},
                                       bool registered = true) {
    // The ledger is filled from the same blocks that are given as the chain's end, so both parts
    // of the view tell of one chain.
    Ledger ledger;
    for (const records::Block& stored : last_block) ledger.apply(stored);
    std::optional<records::WalletAddress> held;
    // With no registration the wallet stays empty, which check_block answers with kUnregistered.
    // An empty leader means that none is known, and the block can still pass.
    if (registered) held = wallet.value_or(producer_.wallet);
    return check_block(block, ChainView{last_block, std::move(leader), held, ledger});
  }
};

TEST_F(CheckBlock, AcceptsTheFirstBlockAndItsSuccessors) {
  const records::Block first = next({});
  EXPECT_TRUE(check(first, {}));
  const records::Block second = next({first}, {transfer("0.01"), transfer("0.02")});
  EXPECT_TRUE(check(second, {first}, producer_.peer_id, producer_.wallet));
}

TEST_F(CheckBlock, RejectsInTheFixedOrder) {
  const records::Block first = next({});
  // Made once and copied for each case, so every case starts from the same valid block.
  const records::Block good = next({first}, {transfer("0.01"), transfer("0.02")});
  const records::PeerId stranger = random_peer_id();

  // Each case spoils one thing; where two are spoiled, the earlier check names the block.
  struct Case {
    std::string name;
    std::function<void(records::Block&)> spoil;
    std::optional<records::PeerId> leader;
    std::optional<records::WalletAddress> wallet;
    std::string error;
    Rejection::Check failed;
    bool newest_elsewhere = false;  // the node's newest block is another one
    bool registered = true;         // "validators" holds a wallet for the producer
  };
  // The first case also breaks the order and the last one the hash, yet the leader and the
  // registration are named, as they are checked earlier. After a transaction is removed, the
  // signature still fits the stated hash. The rejection is kSignature all the same, so the
  // signature is checked against the hash computed from the body.
  const std::vector<Case> cases = {
      {"another leader expected", [](records::Block& b) { b.header.previous = "x"; }, stranger,
       std::nullopt, std::string{rejections::kNotLeader}, Rejection::Check::kLeader},
      {"does not continue", [](records::Block&) {}, std::nullopt, std::nullopt,
       "Block order problem!\n last block number is: 1\n new block number is: 2",
       Rejection::Check::kOrder, true},
      {"body changed after signing", [](records::Block& b) { b.body.transactions.pop_back(); },
       std::nullopt, std::nullopt, std::string{rejections::kSignature}, Rejection::Check::kBody},
      {"stated hash differs", [](records::Block& b) { b.header.hash = std::string(64, '0'); },
       std::nullopt, std::nullopt, std::string{rejections::kHash}, Rejection::Check::kBody},
      {"signed by another key than the registered wallet", [](records::Block&) {}, std::nullopt,
       relay_wallet_, std::string{rejections::kSigner}, Rejection::Check::kBody},
      // With no leader known (a joining node), a peer no one registered is still nobody.
      {"a producer no one registered", [](records::Block& b) { b.header.hash = "x"; }, std::nullopt,
       std::nullopt, std::string{rejections::kUnregistered}, Rejection::Check::kProducer, false,
       false},
  };
  for (const Case& c : cases) {
    records::Block block = good;
    c.spoil(block);
    std::vector<records::Block> last_block{first};
    // Changes the hash and not the number, so the message still reads 1 and 2, which look
    // consecutive: the block is refused because its previous hash names another block.
    if (c.newest_elsewhere) last_block.front().header.hash = "elsewhere";
    auto verdict = check(block, last_block, c.leader, c.wallet, c.registered);
    ASSERT_FALSE(verdict.has_value()) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(verdict.error().text,
                "Block order problem!\n last block number is: 1\n new block number is: 2");
    } else {
      EXPECT_EQ(verdict.error().text, c.error) << c.name;
    }
    EXPECT_EQ(verdict.error().check, c.failed) << c.name;
  }
}

TEST_F(CheckBlock, TheGenesisTextOnlyStartsAnEmptyChain) {
  const records::Block first = next({});
  // The block is number 1 with the genesis text as its previous hash, so it cannot follow itself
  // or another block.
  auto again = check(first, {first});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text, order_rejection({first}, first));
  records::Block stray = next({first});
  // The reverse case: block 2 on an empty chain, where the message has "none" for the missing
  // number.
  auto orphan = check(stray, {});
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error().text,
            "Block order problem!\n last block number is: none\n new block number is: 2");
}

// A producer that pays itself more than the rules allow signs a coinbase whose hash is right:
// only the coinbase checks find it.
TEST_F(CheckBlock, ChecksTheCoinbaseOfASignedBlock) {
  const records::Block first = next({});
  const std::vector<records::Transaction> transactions = {transfer("0.01"), transfer("0.02")};
  struct Case {
    std::string name;
    std::function<void(records::Body&)> spoil;
    std::string_view error;
  };
  // The fees are 0.01 + 0.02 = 0.03, so each share is 0.015. The wrong values 0.04, 0.02 and 0.016
  // each break one of the three amounts.
  const std::vector<Case> cases = {
      {"reward",
       [](records::Body& b) { b.coinbase.data.reward.data.value = *decimal::parse("51"); },
       rejections::kReward},
      {"merkel in another order",
       [](records::Body& b) {
         // The same two hashes, swapped: the root depends on the order of the transactions.
         b.coinbase.merkel = merkle_root({b.transactions[1].hash, b.transactions[0].hash}).front();
       },
       rejections::kMerkel},
      {"fee sum", [](records::Body& b) { b.coinbase.data.fees = *decimal::parse("0.04"); },
       rejections::kFees},
      {"relay share",
       [](records::Body& b) { b.coinbase.data.relay_fee.data.value = *decimal::parse("0.02"); },
       rejections::kFees},
      {"validator share",
       [](records::Body& b) {
         b.coinbase.data.validator_fee.data.value = *decimal::parse("0.016");
       },
       rejections::kFees},
  };
  for (const Case& c : cases) {
    records::Block block = next({first}, transactions);
    c.spoil(block.body);
    // Without a new header the changed body would fail at the signature. The payouts keep their
    // old hashes, so the cases also show that amounts are checked before payout hashes.
    block.header =
        *make_header(block.body, {first}, producer_, block.header.relay, block.header.date, clock_);
    auto verdict = check(block, {first});
    ASSERT_FALSE(verdict.has_value()) << c.name;
    EXPECT_EQ(verdict.error().text, c.error) << c.name;
    EXPECT_EQ(verdict.error().check, Rejection::Check::kCoinbase) << c.name;
  }
}

TEST_F(CheckBlock, ComparesAmountsByValueAtTwelvePlaces) {
  const records::Block first = next({});
  records::Block block = next({first}, {transfer("0.10")});
  // The same values with fewer places: a fee sum of 0.1 and half of it, 0.05, for the relay.
  block.body.coinbase.data.fees = *decimal::parse("0.1");
  block.body.coinbase.data.relay_fee.data.value = *decimal::parse("0.05");
  // The payout is hashed and signed again over the data as now written, and then the header over
  // the new body, so that the form of the amounts is all that differs from a block as made.
  testing::reissue(block.body.coinbase.data.relay_fee, own_.phrase, producer_.wallet);
  block.header =
      *make_header(block.body, {first}, producer_, block.header.relay, block.header.date, clock_);
  EXPECT_TRUE(check(block, {first}));
}

// A producer that forges the parts of its block beside the transactions: payouts from wallets,
// with fees, under other hashes, keys or payees, a stored body again, a number out of turn.
TEST_F(CheckBlock, RejectsForgedPayoutsAndNumbers) {
  const records::Block first = next({});
  const wallet::GeneratedPair stranger = wallet::generate_keypair();
  const Producer third{records::WalletAddress{stranger.public_key}, random_peer_id(),
                       stranger.phrase};
  // relay_wallet_ is also the victim, and the first block is also the one whose body is replayed,
  // as it has no transactions. The fees sum to 0.04, so both shares are 0.02, which the forgery
  // with one payout standing for both needs.
  const auto forged =
      testing::forged_blocks(first, producer_, relay_wallet_, random_peer_id(), relay_wallet_,
                             third, clock_, {transfer("0.01"), transfer("0.03")}, first);
  // 13 forged payouts, 1 replayed body and 5 wrong numbers. The bound keeps the loop from passing
  // over an empty or shortened list.
  ASSERT_GE(forged.size(), 19u);
  for (const testing::ForgedBlock& forgery : forged) {
    // The leader and the wallet are the producer's own, so the checks before the forged part have
    // nothing to refuse.
    auto verdict = check(forgery.block, {first}, producer_.peer_id, producer_.wallet);
    ASSERT_FALSE(verdict.has_value()) << forgery.what;
    EXPECT_EQ(verdict.error().text, forgery.rejection) << forgery.what;
  }
  // Unforged, the same block passes.
  EXPECT_TRUE(check(next({first}, {transfer("0.01"), transfer("0.03")}), {first}, producer_.peer_id,
                    producer_.wallet));
}

TEST_F(CheckBlock, RejectsMoreTransactionsThanABlockTakes) {
  const records::Block first = next({});
  std::vector<records::Transaction> transactions;
  // The <= makes one transaction more than the limit. Taking one away below leaves exactly
  // kMaxBlockTransactions, which is accepted.
  for (std::size_t i = 0; i <= kMaxBlockTransactions; ++i) {
    transactions.push_back(*wallet::build_transaction(
        own_.phrase, producer_.wallet, wallet::wallet_address(own_.public_key), relay_wallet_,
        *decimal::parse("0.1"), *decimal::parse("0"), ""));
  }
  auto verdict = check(next({first}, transactions), {first});
  ASSERT_FALSE(verdict.has_value());
  EXPECT_EQ(verdict.error().text, rejections::kTooMany);
  transactions.pop_back();
  EXPECT_TRUE(check(next({first}, transactions), {first}));
}

TEST(CheckSignature, IsFalseForAnyBadInput) {
  const wallet::GeneratedPair pair = wallet::generate_keypair();
  const records::WalletAddress key{pair.public_key};
  const records::Signature good{*wallet::sign_with_phrase(pair.phrase, crypto::bytes_of("m"))};
  // The control: the signature is good for this text and key, so each false below comes from the
  // one argument that was changed.
  EXPECT_TRUE(check_signature(good, "m", key));
  EXPECT_FALSE(check_signature(good, "n", key));
  EXPECT_FALSE(check_signature(records::Signature{}, "m", key));
  records::WalletAddress not_a_point;
  // Key bytes of all 0xff in place of the signer's. A bad key has to give false like a bad
  // signature, since the caller gets no other sign of it.
  not_a_point.key.fill(0xff);
  EXPECT_FALSE(check_signature(good, "m", not_a_point));
}

}  // namespace
}  // namespace chain
