#include "src/node/gossip/gossip_handler.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/runtime/tests/run_blocking.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_validation.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/chain/validator_removal.hpp"
#include "src/node/blocks/block_steps.hpp"
#include "src/node/blocks/testing/block_steps_that_succeed.hpp"
#include "src/node/loop/testing/loop_test.hpp"
#include "src/records/message_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/db.hpp"
#include "src/store/validators.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace node::gossip {
namespace {

using records::testing::random_peer_id;

records::BlockMessage block(std::int64_t number, records::PeerId producer) {
  records::BlockMessage message;
  message.block.header.number = number;
  message.block.header.hash = "hash-" + std::to_string(number) + "-" + producer.to_text();
  message.block.header.validator = producer;
  return message;
}

template <class T>
GossipInput gossip(T value, std::optional<records::PeerId> author = std::nullopt) {
  const std::string text = records::encode_gossip_message(records::GossipMessage{std::move(value)});
  return GossipInput{std::vector<std::uint8_t>(text.begin(), text.end()), std::move(author)};
}

// One loop run's state over a built host and a database of the test's own, without the loop:
// the handler is called as the gossip branch calls it.
class GossipHandler : public testing::LoopTest {
 protected:
  GossipHandler() : LoopTest("mvtest_handler_") {}

  void SetUp() override {
    LoopTest::SetUp();
    hold_clock();
  }

  std::expected<void, Fault> handle(GossipInput message) {
    return runtime::testing::run_blocking(
        pool_, handle_gossip_message(*state_, sync_, std::move(message), steps_));
  }

  SyncState sync_ = new_sync_state();
  std::vector<std::int64_t> processed_;
  std::string rejection_;
  Fault::Origin origin_ = Fault::Origin::kRemote;  // of a failure with rejection_'s text
  std::optional<chain::Rejection::Check> check_;   // the check a rejection failed

  // Block processing recorded in processed_ and answered with rejection_ (and check_) once it
  // is set.
  class RecordedProcessing : public testing::BlockStepsThatSucceed {
   public:
    explicit RecordedProcessing(GossipHandler& fixture) : fixture_(fixture) {}
    Awaitable<std::expected<void, Fault>> process_block_message(
        LoopState&, SyncState&, const records::BlockMessage& message, bool) const override {
      fixture_.processed_.push_back(message.block.header.number);
      if (fixture_.rejection_.empty()) {
        co_return std::expected<void, Fault>{};
      }
      co_return std::unexpected(Fault{fixture_.origin_, fixture_.rejection_, fixture_.check_});
    }

   private:
    GossipHandler& fixture_;
  };
  const RecordedProcessing steps_{*this};
};

TEST_F(GossipHandler, BeforeTheSyncMessagesAreHeldBoundedAndTransactionsDropped) {
  const records::PeerId producer = random_peer_id();
  EXPECT_TRUE(handle(gossip(block(5, producer))).has_value());
  EXPECT_TRUE(handle(gossip(block(5, producer))).has_value());
  EXPECT_EQ(sync_.received_blocks.size(), 1u);
  records::VSync joining;
  joining.peerid = random_peer_id();
  EXPECT_TRUE(handle(gossip(joining, joining.peerid)).has_value());
  EXPECT_TRUE(handle(gossip(joining, joining.peerid)).has_value());
  EXPECT_EQ(sync_.held_sync_messages.size(), 2u);
  EXPECT_EQ(sync_.announced_peers.size(), 1u);
  const wallet::GeneratedPair pair = wallet::generate_keypair();
  const records::WalletAddress wallet{pair.public_key};
  EXPECT_TRUE(handle(gossip(*wallet::build_transaction(
                         pair.phrase, wallet, records::wallet_address_text(wallet), wallet,
                         *decimal::parse("1"), *decimal::parse("0"), "")))
                  .has_value());
  EXPECT_EQ(mempool_updates(), 0u);
  EXPECT_TRUE(handle(GossipInput{{'{', 'x'}, std::nullopt}).has_value());
  // The held lists do not grow without bound: the oldest goes.
  while (sync_.held_sync_messages.size() < kHeldLimit) {
    sync_.held_sync_messages.push_back(joining);
  }
  records::VSync newest = joining;
  newest.ip = "newest";
  EXPECT_TRUE(handle(gossip(newest, newest.peerid)).has_value());
  EXPECT_EQ(sync_.held_sync_messages.size(), kHeldLimit);
  EXPECT_EQ(sync_.held_sync_messages.back().ip, "newest");
  EXPECT_TRUE(processed_.empty());
}

// Any peer can publish: a validator is taken only from its own announcement, with a counter a
// validator can have, else made-up validators would each be waited out as leader in turn.
TEST_F(GossipHandler, ASyncMessageIsTakenOnlyFromTheAnnouncedPeerWithAnAllowedWaiting) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> waiting;
    enum { kNone, kItself, kAnother } author;
    bool taken;
  };
  const Case cases[] = {
      {"no author", std::nullopt, Case::kNone, false},
      {"another peer's word", std::nullopt, Case::kAnother, false},
      {"another peer's word, a counter", 3, Case::kAnother, false},
      {"itself, waiting -1", -1, Case::kItself, false},
      {"itself, the lowest waiting", std::numeric_limits<std::int64_t>::min(), Case::kItself,
       false},
      {"itself, no waiting", std::nullopt, Case::kItself, true},
      {"itself, waiting 0", 0, Case::kItself, true},
      {"itself, waiting 12", 12, Case::kItself, true},
  };
  for (const bool synced : {false, true}) {
    sync_.synced = synced;
    for (const Case& c : cases) {
      records::VSync joining;
      joining.peerid = random_peer_id();
      joining.waiting = c.waiting;
      const std::optional<records::PeerId> author = c.author == Case::kNone ? std::nullopt
                                                    : c.author == Case::kItself
                                                        ? std::optional(joining.peerid)
                                                        : std::optional(random_peer_id());
      const std::size_t held = sync_.held_sync_messages.size();
      EXPECT_TRUE(handle(gossip(joining, author)).has_value()) << c.name;
      EXPECT_EQ(sync_.announced_peers.contains(joining.peerid.to_text()), c.taken) << c.name;
      EXPECT_EQ(sync_.held_sync_messages.size(), held + (c.taken && !synced ? 1 : 0)) << c.name;
    }
  }
  // After the sync a taken announcement registers its validator on its own task; none of the
  // refused ones ever reaches "validators".
  ASSERT_TRUE(sink_->wait_until(
      [](const std::vector<base::testing::RecordedEvent>& seen) {
        return std::ranges::count_if(seen, [](const base::testing::RecordedEvent& event) {
                 return event.name == "status" && event.payload.value.ends_with(" joined");
               }) == 3;
      },
      std::chrono::seconds(10)));
  const auto validators = store::find_validators(*db_);
  ASSERT_TRUE(validators.has_value());
  EXPECT_EQ(validators->size(), 3u);
  for (const auto& validator : *validators) EXPECT_GE(validator.waiting, 0);
}

TEST_F(GossipHandler, BlocksAreSequencedAgainstTheNewestBlock) {
  sync_.synced = true;
  const records::PeerId producer = random_peer_id();
  // No block yet: block 1 is the next one, and nothing crashes.
  EXPECT_TRUE(handle(gossip(block(1, producer))).has_value());
  EXPECT_EQ(processed_, std::vector<std::int64_t>{1});
  processed_.clear();
  sync_.last_block = {block(7, producer).block};
  struct Case {
    const char* name;
    std::int64_t number;
    bool sync_after_next_block;
    bool processed;
    std::size_t held;
  };
  const Case cases[] = {
      {"the next block", 8, false, true, 0},
      {"the newest block's number", 7, false, false, 0},
      {"an older block", 3, false, false, 0},
      {"two ahead after the first received block", 9, false, false, 0},
      {"two ahead right after the sync", 9, true, false, 1},
  };
  for (const Case& c : cases) {
    processed_.clear();
    sync_.received_blocks.clear();
    sync_.sync_after_next_block = c.sync_after_next_block;
    EXPECT_TRUE(handle(gossip(block(c.number, producer))).has_value()) << c.name;
    EXPECT_EQ(!processed_.empty(), c.processed) << c.name;
    EXPECT_EQ(sync_.received_blocks.size(), c.held) << c.name;
  }
  processed_.clear();
  sync_.sync_after_next_block = false;
  const records::BlockMessage known = block(8, random_peer_id());
  sync_.known_hashes.push_back(known.block.header.hash);
  EXPECT_TRUE(handle(gossip(known)).has_value());
  EXPECT_TRUE(handle(gossip(block(8, identity_.local_peer))).has_value());
  EXPECT_TRUE(processed_.empty());
}

// A block that does not fit the node's chain may be one of the relay's chain, which the node's
// then is not: the node asks the relay for its chain (relays/chain_check.hpp), where before it
// dropped such a block without a word. One that fits asks nothing.
TEST_F(GossipHandler, ABlockThatDoesNotFitTheChainAsksTheRelayForItsChain) {
  sync_.synced = true;
  state_->current_relay.peerid = random_peer_id();
  const records::PeerId producer = random_peer_id();
  sync_.last_block = {block(7, producer).block};
  struct Case {
    const char* name;
    std::int64_t number;
    std::string rejection;
    std::optional<chain::Rejection::Check> check;
    bool sync_after_next_block;
    bool asks;
  };
  const Case cases[] = {
      {"the next block", 8, "", std::nullopt, false, false},
      {"another block at the newest number", 7, "", std::nullopt, false, true},
      {"another older block", 3, "", std::nullopt, false, true},
      {"a block past the next one", 9, "", std::nullopt, false, true},
      {"a block past the next one, held right after the sync", 9, "", std::nullopt, true, false},
      {"the next number, after another block", 8, std::string(chain::rejections::kOrder),
       chain::Rejection::Check::kOrder, false, true},
      {"the next number, badly signed", 8, std::string(chain::rejections::kSignature),
       chain::Rejection::Check::kBody, false, false},
  };
  for (const Case& c : cases) {
    sync_.relay_chain_asked.reset();
    sync_.dropped_ahead.reset();
    sync_.received_blocks.clear();
    sync_.sync_after_next_block = c.sync_after_next_block;
    rejection_ = c.rejection;
    check_ = c.check;
    const records::BlockMessage message = block(c.number, producer);
    (void)handle(gossip(message));
    EXPECT_EQ(sync_.relay_chain_asked.has_value(), c.asks) << c.name;
    EXPECT_EQ(sync_.dropped_ahead.has_value(), c.asks && c.number > 8) << c.name;
  }
  // Asked once, the relay is not asked again at once.
  sync_.relay_chain_asked.reset();
  rejection_.clear();
  (void)handle(gossip(block(6, producer)));
  const auto first = sync_.relay_chain_asked;
  (void)handle(gossip(block(5, producer)));
  EXPECT_EQ(sync_.relay_chain_asked, first);
}

TEST_F(GossipHandler, ARejectedBlockRemovesItsProducerOnlyWhenTheProducerSentIt) {
  sync_.synced = true;
  rejection_ = std::string(chain::rejections::kHash);
  check_ = chain::Rejection::Check::kBody;
  const records::PeerId producer = random_peer_id();
  sync_.announced_peers.insert(producer.to_text());
  // Relayed by another peer: the producer may be innocent of the damage.
  EXPECT_TRUE(handle(gossip(block(1, producer), random_peer_id())).has_value());
  EXPECT_TRUE(sync_.announced_peers.contains(producer.to_text()));
  EXPECT_TRUE(handle(gossip(block(1, producer), producer)).has_value());
  EXPECT_FALSE(sync_.announced_peers.contains(producer.to_text()));
  EXPECT_TRUE(
      sink_->wait_for_value("status", producer.to_text() + " left", std::chrono::seconds(10)));
}

// A producer "validators" does not hold may have joined a moment ago: no one is removed, and
// the block waits for the relay's answer about it (the latest such block in place of another).
TEST_F(GossipHandler, ABlockOfAnUnregisteredProducerWaitsForTheRelayAndRemovesNobody) {
  sync_.synced = true;
  rejection_ = std::string(chain::rejections::kUnregistered);
  check_ = chain::Rejection::Check::kProducer;
  state_->current_relay.peerid = random_peer_id();
  const records::PeerId producer = random_peer_id();
  sync_.announced_peers.insert(producer.to_text());
  const records::BlockMessage first = block(1, producer);
  EXPECT_TRUE(handle(gossip(first, producer)).has_value());
  ASSERT_TRUE(sync_.awaiting_validator.has_value());
  EXPECT_EQ(sync_.awaiting_validator->message, first);
  EXPECT_EQ(sync_.awaiting_validator->author, producer);
  EXPECT_TRUE(sync_.announced_peers.contains(producer.to_text()));
  EXPECT_TRUE(sink_->values_of("status").empty());
}

// A block the node cannot store (its database is gone) is no fault of its producer's: the
// handler hands the failure to the loop, which ends the node, and removes nobody.
TEST_F(GossipHandler, ABlockTheNodeCannotStoreRemovesNobody) {
  sync_.synced = true;
  sync_.sync_after_next_block = false;
  rejection_ = "Error while inserting new block to database-(generator/block/message 67)";
  origin_ = Fault::Origin::kLocal;
  const records::PeerId producer = random_peer_id();
  sync_.announced_peers.insert(producer.to_text());
  state_->cells->leader->leader = producer;
  auto handled = handle(gossip(block(1, producer), producer));
  ASSERT_FALSE(handled.has_value());
  EXPECT_EQ(handled.error().origin, Fault::Origin::kLocal);
  EXPECT_EQ(handled.error().text, rejection_);
  EXPECT_EQ(processed_.size(), 1u);
  EXPECT_TRUE(sync_.announced_peers.contains(producer.to_text()));
  EXPECT_EQ(state_->cells->leader->leader, producer);
  EXPECT_TRUE(sink_->values_of("status").empty());
}

TEST_F(GossipHandler, ALeaderMismatchReplacesALeaderWithUnderFourSecondsLeft) {
  using std::chrono::milliseconds;
  sync_.synced = true;
  rejection_ = std::string(chain::rejections::kNotLeader);
  check_ = chain::Rejection::Check::kLeader;
  struct Case {
    const char* name;
    std::optional<milliseconds> deadline_in;  // none: no leader recorded
    bool leader_replaced;
    bool producer_registered = true;
    bool sent_by_producer = true;
    bool wait_started = true;  // else the node waits for transactions: no timer for the leader
  };
  const Case cases[] = {
      {"3.9 s left (counted as 3)", milliseconds(3'900), true},
      {"3 s left", milliseconds(3'000), true},
      {"the deadline now", milliseconds(0), true},
      {"the deadline passed", milliseconds(-5'000), true},
      {"4 s left", milliseconds(4'000), false},
      {"4.5 s left", milliseconds(4'500), false},
      {"no leader", std::nullopt, false},
      {"the deadline passed, the producer no validator", milliseconds(-5'000), false, false},
      // Anyone may publish a block in a stranger's name.
      {"the deadline passed, the block sent by another peer", milliseconds(-5'000), false, true,
       false},
      // The deadline is an earlier turn's: this leader has not been waited for.
      {"the deadline passed, no wait started", milliseconds(-5'000), false, true, true, false},
      {"3 s left, no wait started", milliseconds(3'000), false, true, true, false},
  };
  for (const Case& c : cases) {
    processed_.clear();
    const records::PeerId leader = random_peer_id();
    const records::PeerId producer = random_peer_id();
    state_->cells->leader->leader = c.deadline_in ? std::optional(leader) : std::nullopt;
    state_->cells->leader->deadline = now_ + c.deadline_in.value_or(milliseconds(0));
    state_->cells->leader->timer_ready = !c.wait_started;
    if (c.producer_registered) {
      records::Validator registered;
      registered.peerid = producer;
      ASSERT_TRUE(store::insert_validator(*db_, registered));
    }
    sync_.last_block.clear();
    auto handled = handle(gossip(block(1, producer), c.sent_by_producer ? producer : leader));
    const auto statuses = sink_->values_of("status");
    auto left = [&](const records::PeerId& peer) {
      return std::ranges::count(statuses, peer.to_text() + " left");
    };
    if (c.leader_replaced) {
      // The late leader goes, a new one is chosen and the block is processed once more; its
      // second rejection drops the block and leaves the loop running.
      EXPECT_EQ(processed_.size(), 2u) << c.name;
      EXPECT_EQ(left(leader), 1) << c.name;
      EXPECT_EQ(left(producer), 0) << c.name;
      ASSERT_FALSE(handled.has_value()) << c.name;
      EXPECT_EQ(handled.error().origin, Fault::Origin::kRemote) << c.name;
      EXPECT_EQ(handled.error().text, chain::rejections::kNotLeader) << c.name;
      EXPECT_EQ(handled.error().failed_check, chain::Rejection::Check::kLeader) << c.name;
    } else if (!c.wait_started) {
      // Nobody is removed: the block is dropped.
      EXPECT_EQ(processed_.size(), 1u) << c.name;
      EXPECT_EQ(left(leader), 0) << c.name;
      EXPECT_EQ(left(producer), 0) << c.name;
      EXPECT_FALSE(handled.has_value()) << c.name;
    } else {
      // The general rule: the producer that sent a block out of turn is removed, and a block
      // another peer sent removes no one.
      EXPECT_EQ(processed_.size(), 1u) << c.name;
      EXPECT_EQ(left(leader), 0) << c.name;
      EXPECT_EQ(left(producer), c.sent_by_producer ? 1 : 0) << c.name;
      EXPECT_TRUE(handled.has_value()) << c.name;
    }
  }
}

// A validator the newest block named, which the node did not follow (another had waited longer
// by its count), may be the one the others follow: the node's count may still hold a validator
// that has left. Its block removes no one: it is taken once the node's own choice agrees (the
// one the node waited for has left meanwhile), else dropped.
TEST_F(GossipHandler, ABlockOfAValidatorNamedOutOfTurnRemovesNoOne) {
  sync_.synced = true;
  sync_.sync_message_pending = false;
  const NodeBlockSteps blocks;
  const chain::Clock clock = chain::system_clock();
  auto producer = [] {
    const wallet::GeneratedPair pair = wallet::generate_keypair();
    return chain::Producer{records::WalletAddress{pair.public_key}, random_peer_id(), pair.phrase};
  };
  auto handle_block = [&](const records::Block& made, const records::PeerId& next) {
    return runtime::testing::run_blocking(
        pool_, handle_gossip_message(
                   *state_, sync_, gossip(records::BlockMessage{made, next}, made.header.validator),
                   blocks));
  };
  for (const bool left_meanwhile : {false, true}) {
    const std::string name = left_meanwhile ? "the awaited one left" : "the awaited one is counted";
    // `named` has made block 3, `awaited` block 1; `maker` makes blocks 4 and 5, naming `named`.
    const chain::Producer maker = producer();
    const chain::Producer named = producer();
    const chain::Producer awaited = producer();
    for (const auto& [validator, waiting] :
         {std::pair{&maker, 2}, std::pair{&named, 3}, std::pair{&awaited, 1}}) {
      records::Validator registered;
      registered.peerid = validator->peer_id;
      registered.wallet = validator->wallet;
      registered.waiting = waiting;
      ASSERT_TRUE(store::insert_validator(*db_, registered));
    }
    const records::PeerId relay = random_peer_id();
    std::vector<records::Block> chain =
        chain::testing::chain_of(4, maker, maker.wallet, relay, clock);
    sync_.last_block = {chain.at(2)};
    state_->cells->leader->leader = maker.peer_id;
    ASSERT_TRUE(handle_block(chain.at(3), named.peer_id)) << name;
    ASSERT_EQ(state_->cells->leader->leader, awaited.peer_id) << name;

    // The awaited leader's timer runs; the named validator's block comes.
    state_->cells->leader->deadline = now_ + std::chrono::seconds(30);
    state_->cells->leader->timer_ready = false;
    if (left_meanwhile) {
      std::set<std::string> announced;
      ASSERT_TRUE(chain::remove_validator(awaited.peer_id, announced, *db_, *sink_));
    }
    const records::Block next =
        chain::testing::next_block({chain.at(3)}, named, maker.wallet, relay, clock);
    auto handled = handle_block(next, maker.peer_id);
    EXPECT_EQ(handled.has_value(), left_meanwhile) << name;
    EXPECT_EQ(sync_.last_block.front().header.hash,
              left_meanwhile ? next.header.hash : chain.at(3).header.hash)
        << name;
    const auto statuses = sink_->values_of("status");
    EXPECT_EQ(std::ranges::count(statuses, named.peer_id.to_text() + " left"), 0) << name;
    EXPECT_EQ(std::ranges::count(statuses, awaited.peer_id.to_text() + " left"),
              left_meanwhile ? 1 : 0)
        << name;
    EXPECT_EQ(state_->cells->leader->leader, left_meanwhile ? maker.peer_id : awaited.peer_id)
        << name;
    for (const chain::Producer* validator : {&maker, &named, &awaited}) {
      std::set<std::string> announced;
      ASSERT_TRUE(chain::remove_validator(validator->peer_id, announced, *db_, *sink_));
    }
  }
}

// The late leader replaced is the node itself (it missed its own turn): the node notes that it
// has recorded its own departure, for the loop to start over under a new peer id.
TEST_F(GossipHandler, ANodeThatReplacesItselfAsALateLeaderNotesItsOwnDeparture) {
  sync_.synced = true;
  rejection_ = std::string(chain::rejections::kNotLeader);
  check_ = chain::Rejection::Check::kLeader;
  const records::PeerId own = state_->in.identity.local_peer;
  const records::PeerId producer = random_peer_id();
  state_->cells->leader->leader = own;
  state_->cells->leader->deadline = now_ - std::chrono::milliseconds(5'000);
  records::Validator registered;
  registered.peerid = producer;
  ASSERT_TRUE(store::insert_validator(*db_, registered));
  (void)handle(gossip(block(1, producer), producer));
  EXPECT_EQ(std::ranges::count(sink_->values_of("status"), own.to_text() + " left"), 1);
  EXPECT_TRUE(sync_.departed_self);
}

// A block that cannot be processed never ends the node by itself: a rejection is the peer's
// fault and costs that block (right after the sync too, when nobody is removed for it), while a
// failure to store it is the node's own.
TEST_F(GossipHandler, ARejectedBlockIsARemoteFaultAndAStoreFailureALocalOne) {
  sync_.synced = true;
  const struct {
    const char* name;
    std::string text;
    bool right_after_sync;
    Fault::Origin origin;
    std::optional<chain::Rejection::Check> check;  // none: no rejection
  } cases[] = {
      {"a leader mismatch right after the sync", std::string(chain::rejections::kNotLeader), true,
       Fault::Origin::kRemote, chain::Rejection::Check::kLeader},
      {"a wrong hash right after the sync", std::string(chain::rejections::kHash), true,
       Fault::Origin::kRemote, chain::Rejection::Check::kBody},
      {"an order rejection right after the sync",
       chain::order_rejection({}, block(1, random_peer_id()).block), true, Fault::Origin::kRemote,
       chain::Rejection::Check::kOrder},
      {"a failed store", "Error while inserting new block to database", false,
       Fault::Origin::kLocal, std::nullopt},
      {"a failed store right after the sync", "Failed to update validator waiting", true,
       Fault::Origin::kLocal, std::nullopt},
  };
  for (const auto& c : cases) {
    rejection_ = c.text;
    origin_ = c.origin;
    check_ = c.check;
    sync_.sync_after_next_block = c.right_after_sync;
    sync_.last_block.clear();
    const records::PeerId producer = random_peer_id();
    sync_.announced_peers.insert(producer.to_text());
    auto handled = handle(gossip(block(1, producer), producer));
    ASSERT_FALSE(handled.has_value()) << c.name;
    EXPECT_EQ(handled.error().origin, c.origin) << c.name;
    EXPECT_EQ(handled.error().text, c.text) << c.name;
    EXPECT_EQ(handled.error().failed_check, c.check) << c.name;
    EXPECT_TRUE(sync_.announced_peers.contains(producer.to_text())) << c.name;
    EXPECT_EQ(sync_.sync_after_next_block, c.right_after_sync) << c.name;
  }
}

TEST_F(GossipHandler, OnlyCheckedTransactionsReachTheMempool) {
  sync_.synced = true;
  const wallet::GeneratedPair pair = wallet::generate_keypair();
  const records::WalletAddress wallet{pair.public_key};
  records::Transaction good =
      *wallet::build_transaction(pair.phrase, wallet, records::wallet_address_text(wallet), wallet,
                                 *decimal::parse("1"), *decimal::parse("0"), "");
  records::Transaction forged = good;
  forged.data.value = *decimal::parse("900");
  EXPECT_TRUE(handle(gossip(forged)).has_value());
  EXPECT_EQ(mempool_updates(), 0u);
  EXPECT_TRUE(handle(gossip(good)).has_value());
  auto update = mempool_rx_->try_recv();
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->action, "add");
  EXPECT_FALSE(update->trigger);  // the own SyncMessage has not gone out yet
}

// Each refused transaction is logged with its stated hash: one whose hash has no hash's form
// (a flood of them, 60,000 characters each, grew every node's log by 131 MiB in 12 s) is
// dropped before anything is logged.
TEST_F(GossipHandler, ATransactionWhoseHashIsNoHashIsDroppedUnlogged) {
  sync_.synced = true;
  const wallet::GeneratedPair pair = wallet::generate_keypair();
  const records::WalletAddress wallet{pair.public_key};
  const records::Transaction good =
      *wallet::build_transaction(pair.phrase, wallet, records::wallet_address_text(wallet), wallet,
                                 *decimal::parse("1"), *decimal::parse("0"), "");
  struct Case {
    const char* name;
    std::string hash;
    bool logged;  // with the refusal and the hash
  };
  const Case cases[] = {
      {"60,000 characters", std::string(60'000, 'a'), false},
      {"one digit short", good.hash.substr(1), false},
      {"one digit long", good.hash + "0", false},
      {"not hexadecimal", std::string(64, 'z'), false},
      {"empty", "", false},
      {"a hash's form, the wrong digest", std::string(64, 'a'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::Transaction forged = good;
    forged.hash = c.hash;
    base::write_log("before the forged transaction");
    EXPECT_TRUE(handle(gossip(forged)).has_value());
    EXPECT_EQ(mempool_updates(), 0u);
    EXPECT_EQ(base::last_message(), c.logged
                                        ? std::string(chain::transaction_refusals::kHash) + c.hash
                                        : std::string("before the forged transaction"));
  }
}

// A producer the database would not let go stays a candidate of every leader choice: the
// handler hands the loop a local fault, and reports no departure.
TEST_F(GossipHandler, ARemovalTheDatabaseRefusesIsALocalFaultAndNoOneLeaves) {
  auto unreachable = mongo::Client::connect("mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=200");
  ASSERT_TRUE(unreachable.has_value());
  state_->in.db = unreachable->database("mvtest_none");
  sync_.synced = true;

  // A block its producer sent out of turn: the handler hands the loop a local fault.
  rejection_ = std::string(chain::rejections::kHash);
  check_ = chain::Rejection::Check::kBody;
  const records::PeerId producer = random_peer_id();
  auto handled = handle(gossip(block(1, producer), producer));
  ASSERT_FALSE(handled.has_value());
  EXPECT_EQ(handled.error().origin, Fault::Origin::kLocal);
  EXPECT_TRUE(handled.error().text.starts_with(chain::kDeleteValidatorFailed))
      << handled.error().text;

  const auto statuses = sink_->values_of("status");
  EXPECT_EQ(std::ranges::count_if(statuses,
                                  [](const std::string& status) {
                                    return status.ends_with(" left") ||
                                           status == "Choosing leader...";
                                  }),
            0);
}

}  // namespace
}  // namespace node::gossip
