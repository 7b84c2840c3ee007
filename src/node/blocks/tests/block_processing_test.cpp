// Taking in another validator's block over a built host and a database of the test's own, as
// the gossip handler calls it: the bookkeeping of an accepted block, what a rejected one leaves,
// and the two ways after storage.
#include "src/node/blocks/block_processing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/runtime/tests/run_blocking.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_validation.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/chain/testing/forged_blocks.hpp"
#include "src/chain/validator_removal.hpp"
#include "src/node/loop/testing/loop_test.hpp"
#include "src/node/sync/sync_blocks.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/blocks.hpp"
#include "src/store/db.hpp"
#include "src/store/kept_ledger.hpp"
#include "src/store/validators.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace node {
namespace {

using records::testing::random_peer_id;

constexpr auto kWait = std::chrono::seconds(10);

class ProcessBlock : public testing::LoopTest {
 protected:
  ProcessBlock() : LoopTest("mvtest_process_") {}

  void SetUp() override {
    LoopTest::SetUp();
    identity_.wallet_key = records::WalletAddress{own_.public_key};
    identity_.wallet_address = wallet::wallet_address(own_.public_key);
    // The other producer is a registered validator.
    records::Validator other;
    other.peerid = other_.peer_id;
    other.wallet = other_.wallet;
    ASSERT_TRUE(store::insert_validator(*db_, other));
  }

  // A transfer from the own wallet to the other producer, signed by the own phrase.
  records::Transaction own_spend(std::string_view value) {
    return *wallet::build_transaction(own_.phrase, identity_.wallet_key, identity_.wallet_address,
                                      other_.wallet, *decimal::parse(value), *decimal::parse("0.5"),
                                      "");
  }
  // A payment from the other producer to the own wallet.
  records::Transaction payment(std::string_view value) {
    return *wallet::build_transaction(
        other_phrase_, other_.wallet, wallet::wallet_address(other_.wallet.key),
        identity_.wallet_key, *decimal::parse(value), *decimal::parse("0"), "");
  }
  records::Block block_after(const std::vector<records::Block>& last,
                             std::vector<records::Transaction> transactions) {
    return chain::testing::next_block(last, other_, other_.wallet, random_peer_id(), clock_,
                                      std::move(transactions));
  }
  std::expected<void, Fault> process(const records::BlockMessage& message) {
    return runtime::testing::run_blocking(
        pool_, process_block_message(*state_, sync_, message, /*producer_known=*/true));
  }
  // The ledger as after `first` and a block that paid the own wallet 50 (not stored: what the
  // rule reads is the ledger).
  void fund(const records::Block& first) {
    state_->cells->ledger.apply(first);
    state_->cells->ledger.apply(chain::testing::next_block(
        {}, chain::Producer{identity_.wallet_key, random_peer_id(), own_.phrase}, other_.wallet,
        random_peer_id(), clock_));
  }
  template <class T>
  std::vector<T> drain(runtime::Receiver<T>& rx) {
    std::vector<T> all;
    while (auto item = rx.try_recv()) all.push_back(std::move(*item));
    return all;
  }

  wallet::GeneratedPair own_ = wallet::generate_keypair();
  wallet::GeneratedPair other_pair_ = wallet::generate_keypair();
  std::string other_phrase_ = other_pair_.phrase;
  chain::Producer other_{records::WalletAddress{other_pair_.public_key}, random_peer_id(),
                         other_pair_.phrase};
  chain::Clock clock_ = chain::system_clock();
  SyncState sync_ = node::new_sync_state();
};

TEST_F(ProcessBlock, AnAcceptedBlockIsStoredBookedAndItsNextLeaderApplied) {
  const records::Block first = block_after({}, {});
  sync_.last_block = {first};
  fund(first);
  sync_.sync_message_pending = false;
  const records::Transaction known = own_spend("2");      // in the mempool: not booked here
  const records::Transaction unseen = own_spend("3");     // never seen: booked as a spend
  const records::Transaction incoming = payment("7.25");  // credited once stored
  state_->cells->mempool.insert(known.hash, known);
  const records::Block second = block_after({first}, {known, unseen, incoming});

  // The next leader is this node: its turn comes on.
  ASSERT_TRUE(process(records::BlockMessage{second, identity_.local_peer}));

  auto newest = store::newest_block(*db_);
  ASSERT_TRUE(newest && *newest);
  EXPECT_EQ((*newest)->header.hash, second.header.hash);
  EXPECT_EQ(sync_.last_block.front().header.hash, second.header.hash);
  EXPECT_TRUE(sync_.known_hashes.contains(second.header.hash));
  EXPECT_EQ(state_->cells->mempool.size(), 0u);
  EXPECT_TRUE(state_->cells->turn->turn);
  EXPECT_EQ(sink_->values_of("leader"), std::vector<std::string>{identity_.local_peer.to_text()});

  const auto removals = drain(*mempool_rx_);
  ASSERT_EQ(removals.size(), 3u);
  for (const auto& update : removals) {
    EXPECT_EQ(update.action, "remove");
    EXPECT_TRUE(update.trigger);  // the own SyncMessage went out
  }
  ASSERT_TRUE(sink_->wait_for_value("status", "Block Received", kWait));
  EXPECT_EQ(sink_->values_of("block"), std::vector<std::string>{"2"});
  // The spend the mempool never saw (3 + 0.5), then the payment, in block order.
  std::vector<std::string> balance;
  for (int i = 0; i < 2; ++i) {
    auto update = runtime::testing::run_blocking(pool_, balance_rx_->recv_for(kWait));
    ASSERT_TRUE(update.has_value());
    balance.push_back(update->operation + " " + decimal::to_string(update->amount));
  }
  EXPECT_EQ(balance, (std::vector<std::string>{"minus 3.500000000000", "plus 7.250000000000"}));
  // This node leads next: MakeBlock is queued.
  EXPECT_TRUE(commands_rx_->try_recv().has_value());
}

TEST_F(ProcessBlock, ARejectedBlockLeavesEverythingAsItWas) {
  const records::Block first = block_after({}, {});
  sync_.last_block = {first};
  fund(first);
  const records::Transaction unseen = own_spend("3");
  records::Block second = block_after({first}, {unseen});
  second.body.coinbase.data.fees = *decimal::parse("9");  // overpaid, signed over as it stands
  second.header = *chain::make_header(second.body, {first}, other_, second.header.relay,
                                      second.header.date, clock_);
  const auto verdict = process(records::BlockMessage{second, random_peer_id()});
  ASSERT_FALSE(verdict.has_value());
  EXPECT_EQ(verdict.error().origin, Fault::Origin::kRemote);
  EXPECT_EQ(verdict.error().text, "fees of coinbase transaction is wrong!");
  EXPECT_TRUE(drain(*mempool_rx_).empty());
  EXPECT_TRUE(drain(*balance_rx_).empty());
  auto newest = store::newest_block(*db_);
  ASSERT_TRUE(newest);
  EXPECT_FALSE(newest->has_value());
  EXPECT_EQ(sync_.last_block.front().header.hash, first.header.hash);
}

// A block whose every other check passes but one of whose transactions breaks the transaction
// rule is rejected with that rule's text before any mempool or balance effect, and not stored.
TEST_F(ProcessBlock, ABlockWithATransactionThatBreaksTheRuleChangesNothing) {
  namespace r = chain::rejections;
  const records::Transaction stored = own_spend("1");
  const records::Block first = block_after({}, {stored});
  sync_.last_block = {first};
  // The run's ledger was read from the kept form: the store answers for the hashes before it.
  chain::Ledger read_from_kept_form;
  read_from_kept_form.leave_hashes_in_store();
  state_->cells->ledger.replace(std::move(read_from_kept_form));
  fund(first);  // the own wallet holds 50 - 1.5
  const wallet::GeneratedPair fresh = wallet::generate_keypair();
  const records::WalletAddress fresh_key{fresh.public_key};
  auto from_fresh = [&](std::string_view value, std::string_view fee) {
    return *wallet::build_transaction(fresh.phrase, fresh_key,
                                      wallet::wallet_address(fresh_key.key), other_.wallet,
                                      *decimal::parse(value), *decimal::parse(fee), "");
  };
  records::Transaction forged = own_spend("2");
  forged.sign.signatgure.bytes[7] ^= 1;
  records::Transaction rehashed = own_spend("2");
  rehashed.data.value = *decimal::parse("20");
  const records::Transaction twice = own_spend("2");
  // Stored before the run's ledger was read from its kept form: the store alone holds its hash.
  const records::Transaction kept = own_spend("3");
  ASSERT_TRUE(store::keep_block(*db_, store::KeptBlock{{"older", 1}, {}, {kept.hash}}));
  struct Case {
    const char* name;
    std::vector<records::Transaction> transactions;
    std::string_view rejection;
  };
  const Case cases[] = {
      {"coins from nothing", {from_fresh("500", "5")}, r::kTransactionFunds},
      {"coins taken from another wallet", {from_fresh("-7", "-0.07")}, r::kTransactionNegative},
      {"a replay of a stored one", {stored}, r::kTransactionStored},
      {"a replay of one the kept ledger holds", {kept}, r::kTransactionStored},
      {"twice in the block", {twice, twice}, r::kTransactionTwice},
      {"a forged signature", {forged}, r::kTransactionSignature},
      {"a hash not of its data", {rehashed}, r::kTransactionHash},
      {"an overspend with the block's earlier one",
       {own_spend("40"), own_spend("8")},
       r::kTransactionFunds},
  };
  state_->cells->mempool.insert(twice.hash, twice);
  for (const Case& c : cases) {
    const records::Block second = block_after({first}, c.transactions);
    const auto verdict = process(records::BlockMessage{second, random_peer_id()});
    ASSERT_FALSE(verdict.has_value()) << c.name;
    EXPECT_EQ(verdict.error().origin, Fault::Origin::kRemote) << c.name;
    EXPECT_EQ(verdict.error().text, c.rejection) << c.name;
    EXPECT_TRUE(drain(*mempool_rx_).empty()) << c.name;
    EXPECT_TRUE(drain(*balance_rx_).empty()) << c.name;
    EXPECT_TRUE(state_->cells->mempool.contains(twice.hash)) << c.name;
    auto newest = store::newest_block(*db_);
    ASSERT_TRUE(newest) << c.name;
    EXPECT_FALSE(newest->has_value()) << c.name;
    EXPECT_EQ(sync_.last_block.front().header.hash, first.header.hash) << c.name;
  }
  EXPECT_EQ(state_->cells->ledger.read([&](const chain::Ledger& ledger) {
    return decimal::to_string(ledger.balance(identity_.wallet_key));
  }),
            "48.500000000000");
}

// A leader's block forged beside its transactions (coins paid from nothing or taken from a
// wallet by a payout, shares paid elsewhere, a stored body again, a number out of turn) is
// rejected before any effect: no balance changes, the mempool keeps what it held, nothing is
// stored.
TEST_F(ProcessBlock, AForgedCoinbaseOrNumberChangesNothing) {
  const records::Block first = block_after({}, {});
  sync_.last_block = {first};
  fund(first);
  const wallet::GeneratedPair stranger = wallet::generate_keypair();
  const chain::Producer third{records::WalletAddress{stranger.public_key}, random_peer_id(),
                              stranger.phrase};
  const records::Transaction pending = own_spend("1");
  state_->cells->mempool.insert(pending.hash, pending);
  auto balances = [&] {
    return state_->cells->ledger.read([&](const chain::Ledger& ledger) {
      return decimal::to_string(ledger.balance(identity_.wallet_key)) + " " +
             decimal::to_string(ledger.balance(other_.wallet)) + " " +
             decimal::to_string(ledger.balance(third.wallet));
    });
  };
  const std::string before = balances();
  const auto forged =
      chain::testing::forged_blocks(first, other_, third.wallet, random_peer_id(),
                                    identity_.wallet_key, third, clock_, {payment("2")}, first);
  for (const chain::testing::ForgedBlock& forgery : forged) {
    const auto verdict = process(records::BlockMessage{forgery.block, random_peer_id()});
    ASSERT_FALSE(verdict.has_value()) << forgery.what;
    EXPECT_EQ(verdict.error().origin, Fault::Origin::kRemote) << forgery.what;
    EXPECT_EQ(verdict.error().text, forgery.rejection) << forgery.what;
    EXPECT_TRUE(drain(*mempool_rx_).empty()) << forgery.what;
    EXPECT_TRUE(drain(*balance_rx_).empty()) << forgery.what;
    EXPECT_EQ(state_->cells->mempool.size(), 1u) << forgery.what;
    EXPECT_EQ(balances(), before) << forgery.what;
    auto newest = store::newest_block(*db_);
    ASSERT_TRUE(newest) << forgery.what;
    EXPECT_FALSE(newest->has_value()) << forgery.what;
    EXPECT_EQ(sync_.last_block.front().header.hash, first.header.hash) << forgery.what;
  }
}

// A sound block that the database does not take is the node's own failure, not a rejection: the
// lookup of its producer's wallet is the first to find the database away.
TEST_F(ProcessBlock, ASoundBlockTheDatabaseDoesNotTakeIsALocalFault) {
  const records::Block first = block_after({}, {});
  sync_.last_block = {first};
  auto unreachable =
      store::connect_database_at("mongodb://127.0.0.1:1/?serverSelectionTimeoutMS=100", "none");
  ASSERT_TRUE(unreachable.has_value());
  state_->in.db = *unreachable;
  const auto verdict = process(records::BlockMessage{block_after({first}, {}), random_peer_id()});
  ASSERT_FALSE(verdict.has_value());
  EXPECT_EQ(verdict.error().origin, Fault::Origin::kLocal);
  EXPECT_EQ(verdict.error().text, kQueryValidatorsFailed);
  EXPECT_EQ(sync_.last_block.front().header.hash, first.header.hash);
  EXPECT_TRUE(sink_->values_of("block").empty());
}

// The first block after a start-up sync whose turn was off announces the node before its block
// events; every later block takes the normal way.
TEST_F(ProcessBlock, TheFirstBlockAfterTheSyncAnnouncesTheNodeOnce) {
  const records::Block first = block_after({}, {});
  sync_.last_block = {first};
  sync_.sync_message_pending = true;
  sync_.sync_after_next_block = true;
  const records::Block second = block_after({first}, {});
  ASSERT_TRUE(process(records::BlockMessage{second, other_.peer_id}));
  EXPECT_FALSE(sync_.sync_message_pending);
  EXPECT_FALSE(sync_.sync_after_next_block);
  ASSERT_TRUE(sink_->wait_for_value("status", "Block Received", kWait));
  const auto statuses = sink_->values_of("status");
  const auto announced = std::find(statuses.begin(), statuses.end(), "Syncing Completed");
  ASSERT_NE(announced, statuses.end());
  EXPECT_LT(announced - statuses.begin(),
            std::find(statuses.begin(), statuses.end(), "Block Received") - statuses.begin());
  EXPECT_EQ(sink_->values_of("leader"), std::vector<std::string>{other_.peer_id.to_text()});

  const records::Block third = block_after({second}, {});
  ASSERT_TRUE(process(records::BlockMessage{third, other_.peer_id}));
  EXPECT_TRUE(sink_->wait_for_value("block", "3", kWait));
  const auto later = sink_->values_of("status");
  EXPECT_EQ(std::count(later.begin(), later.end(), "Syncing Completed"), 1);
}

// A producer that names itself is followed only where the node's own choice agrees, or where that
// choice is a validator that has made no block yet (one the producer may not have registered);
// while another validator has waited longer the node follows its own choice. Naming the one that
// has waited longer is followed.
TEST_F(ProcessBlock, AProducerThatNamesItselfIsFollowedOnlyWhenNoOneWaitedLonger) {
  const records::PeerId rival = random_peer_id();
  auto register_validator = [&](const records::PeerId& peer, const records::WalletAddress& wallet,
                                std::int64_t waiting) {
    records::Validator validator;
    validator.peerid = peer;
    validator.wallet = wallet;
    validator.waiting = waiting;
    ASSERT_TRUE(store::insert_validator(*db_, validator));
  };
  const records::WalletAddress rival_wallet{wallet::generate_keypair().public_key};
  const struct {
    const char* name;
    std::optional<std::int64_t> rival_waiting;  // none: the producer is the only validator
    bool names_itself;                          // else it names the rival
    bool rival_followed;
  } cases[] = {
      {"names itself while the rival waited longer", 1, true, true},
      {"names the rival, which waited longer", 1, false, true},
      {"names itself while the rival made no block yet", 0, true, false},
      {"names itself, the only validator", std::nullopt, true, false},
  };
  std::vector<records::Block> last = {block_after({}, {})};
  for (const auto& c : cases) {
    std::set<std::string> announced;
    ASSERT_TRUE(chain::remove_validator(rival, announced, *db_, *sink_));
    if (c.rival_waiting) register_validator(rival, rival_wallet, *c.rival_waiting);
    sync_.last_block = last;
    state_->cells->leader->leader = other_.peer_id;  // the producer's turn
    const records::Block block = block_after(last, {});
    ASSERT_TRUE(process(records::BlockMessage{block, c.names_itself ? other_.peer_id : rival}))
        << c.name;
    EXPECT_EQ(state_->cells->leader->leader, c.rival_followed ? rival : other_.peer_id) << c.name;
    last = {block};
  }
}

// Another validator named out of turn (it has made a block and waited less than the node's own
// choice, which has made one too) is not followed either: the node follows its own choice, with
// the log line, and remembers what it turned down. Where the two may differ honestly (a join
// one side has not registered, a validator that has made no block yet) the announcement is
// followed.
TEST_F(ProcessBlock, AnotherValidatorNamedOutOfTurnIsNotFollowed) {
  const records::PeerId own = identity_.local_peer;
  const records::PeerId first = random_peer_id();   // the node's own choice, where it holds it
  const records::PeerId second = random_peer_id();  // named by the producer, where it is not first
  const records::WalletAddress wallet{wallet::generate_keypair().public_key};
  enum class Who { kFirst, kSecond, kOwn };
  const struct {
    const char* name;
    std::optional<std::int64_t> first_waiting;   // none: not in "validators"
    std::optional<std::int64_t> second_waiting;  // none: not in "validators"
    Who named;
    Who followed;
    bool own_first = false;  // the node itself is the validator that waited longest
  } cases[] = {
      {"names one that waited less than the own choice", 1, 2, Who::kSecond, Who::kFirst},
      {"names one that waited less than the node itself", std::nullopt, 2, Who::kSecond, Who::kOwn,
       true},
      {"names the own choice", 1, 2, Who::kFirst, Who::kFirst},
      {"names one the node has not registered", 1, std::nullopt, Who::kSecond, Who::kSecond},
      {"names one while the own choice has made no block", 0, 2, Who::kSecond, Who::kSecond},
      {"names one that has made no block", 1, 0, Who::kSecond, Who::kSecond},
      {"names one of two that have made no block", 0, 0, Who::kSecond, Who::kSecond},
  };
  auto peer_of = [&](Who who) {
    return who == Who::kFirst ? first : who == Who::kSecond ? second : own;
  };
  auto set_validator = [&](const records::PeerId& peer, std::optional<std::int64_t> waiting) {
    std::set<std::string> announced;
    ASSERT_TRUE(chain::remove_validator(peer, announced, *db_, *sink_));
    if (!waiting) return;
    records::Validator validator;
    validator.peerid = peer;
    validator.wallet = wallet;
    validator.waiting = *waiting;
    ASSERT_TRUE(store::insert_validator(*db_, validator));
  };
  std::vector<records::Block> last = {block_after({}, {})};
  for (const auto& c : cases) {
    set_validator(first, c.first_waiting);
    set_validator(second, c.second_waiting);
    set_validator(own, c.own_first ? std::optional<std::int64_t>(1) : std::nullopt);
    sync_.last_block = last;
    state_->cells->leader->leader = other_.peer_id;  // the producer's turn
    const records::Block block = block_after(last, {});
    const records::PeerId named = peer_of(c.named);
    ASSERT_TRUE(process(records::BlockMessage{block, named})) << c.name;
    const records::PeerId followed = peer_of(c.followed);
    EXPECT_EQ(state_->cells->leader->leader, followed) << c.name;
    EXPECT_EQ(state_->cells->turn->turn, followed == own) << c.name;
    if (followed == named) {
      EXPECT_FALSE(sync_.refused_leader.has_value()) << c.name;
    } else {
      ASSERT_TRUE(sync_.refused_leader.has_value()) << c.name;
      EXPECT_EQ(sync_.refused_leader->announced, named) << c.name;
      EXPECT_EQ(sync_.refused_leader->after, block.header.hash) << c.name;
      EXPECT_EQ(base::last_message(), "Next leader " + named.to_text() + " named by " +
                                          other_.peer_id.to_text() + ", following " +
                                          followed.to_text())
          << c.name;
    }
    last = {block};
  }
}

}  // namespace
}  // namespace node
