#include "tools/devnet/relay_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "src/chain/block_validation.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/message_json.hpp"
#include "tools/devnet/tests/chain_fixture.hpp"

namespace devnet {
namespace {

using testing::next_block;
using testing::wallet_of;

p2p::PeerId fresh_peer() {
  return p2p::PeerId::from_public_key(p2p::Keypair::generate().public_key());
}

constexpr std::string_view kNow = "2026-12-15T11:00:00+00:00";

records::NodeRequest handshake() {
  return {records::HandshakeRequest{"handshake"}};
}

records::NodeRequest announcement(const p2p::PeerId& peer,
                                  const records::WalletAddress& wallet = wallet_of(8)) {
  return {records::VSync{peer, "hello", wallet, std::nullopt, "", ""}};
}

records::Handshake handshake_reply(const RequestOutcome& outcome) {
  EXPECT_TRUE(outcome.reply.has_value());
  auto reply = records::decode_handshake(outcome.reply.value_or(""));
  EXPECT_TRUE(reply.has_value()) << outcome.reply.value_or("(none)");
  return reply.value_or(records::Handshake{});
}

struct Peers {
  std::vector<p2p::PeerId> targets(const RequestOutcome& outcome) const {
    std::vector<p2p::PeerId> peers;
    for (const auto& request : outcome.requests) {
      peers.push_back(request.peer);
    }
    std::sort(peers.begin(), peers.end());
    return peers;
  }
};

TEST(RelayState, HandshakeTellsFirstNodeAndAloneFromWhatTheRelayKnows) {
  const struct {
    const char* name;
    bool chain;
    bool other_validator;
    bool other_connected;
    records::YesNo first_node;
    bool is_alone;
    const char* status;
  } cases[] = {
      {"empty network", false, false, false, records::YesNo::kYes, true, "ok"},
      {"a chain, nobody here", true, false, false, records::YesNo::kNo, true, "ok"},
      // Nothing to sync from yet: the node asks again when it starts over.
      {"another validator present, no chain", false, true, true, records::YesNo::kNo, false,
       "error"},
      {"another validator present, a chain", true, true, true, records::YesNo::kNo, false, "ok"},
      {"another validator gone, a chain", true, true, false, records::YesNo::kNo, true, "ok"},
      // Nobody is left who could be making block 1: this node starts the network again.
      {"another validator gone, no chain", false, true, false, records::YesNo::kYes, true, "ok"},
  };
  for (const auto& c : cases) {
    const auto producer = testing::fresh_producer();
    std::vector<records::Block> chain;
    if (c.chain) {
      next_block(chain, producer, wallet_of(2));
      next_block(chain, producer, wallet_of(2));
    }
    RelayState state(wallet_of(2), chain);
    if (c.other_validator) {
      const auto other = fresh_peer();
      state.on_connected(other, "127.0.0.1");
      state.on_request(other, announcement(other), {}, std::string(kNow));
      if (!c.other_connected) {
        state.on_disconnected(other);
      }
    }
    const auto asking = fresh_peer();
    state.on_connected(asking, "127.0.0.1");
    const auto outcome = state.on_request(asking, handshake(), {}, std::string(kNow));
    const auto reply = handshake_reply(outcome);
    EXPECT_EQ(reply.first_node, c.first_node) << c.name;
    EXPECT_EQ(reply.is_alone, c.is_alone) << c.name;
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.wallet, records::wallet_address_text(wallet_of(2))) << c.name;
    EXPECT_EQ(reply.blocks, chain) << c.name;
    EXPECT_EQ(outcome.handshake_accepted, reply.status == "ok") << c.name;
  }
}

// Nodes that start together on an empty network handshake before any has announced itself:
// one makes block 1, and the others, on its relay or another, are refused until it is there
// (they start over and ask again) instead of making chains of their own.
TEST(RelayState, OfNodesThatHandshakeAtOnceOnOneOrTwoRelaysOneIsTheFirst) {
  auto first_node = std::make_shared<FirstNode>();
  RelayState one(wallet_of(2), {}, kReplyLimit, first_node);
  RelayState two(wallet_of(3), {}, kReplyLimit, first_node);
  const auto a = fresh_peer();
  const auto b = fresh_peer();
  const auto c = fresh_peer();
  one.on_connected(a, "127.0.0.1");
  one.on_connected(b, "127.0.0.1");
  two.on_connected(c, "127.0.0.1");
  const auto to_a = handshake_reply(one.on_request(a, handshake(), {}, ""));
  const auto to_b = handshake_reply(one.on_request(b, handshake(), {}, ""));
  const auto to_c = handshake_reply(two.on_request(c, handshake(), {}, ""));
  EXPECT_EQ(to_a.first_node, records::YesNo::kYes);
  EXPECT_TRUE(to_a.is_alone);
  for (const auto& other : {to_b, to_c}) {
    EXPECT_EQ(other.first_node, records::YesNo::kNo);
    EXPECT_FALSE(other.is_alone);
    EXPECT_EQ(other.status, "error");
  }
  // Asked again, the first node is still the first one and alone.
  EXPECT_EQ(handshake_reply(one.on_request(a, handshake(), {}, "")).first_node,
            records::YesNo::kYes);
  // Once block 1 is there the others join, not alone while the first node is connected.
  std::vector<records::Block> chain;
  next_block(chain, testing::fresh_producer(), wallet_of(3));
  RelayState with_chain(wallet_of(3), chain, kReplyLimit, first_node);
  with_chain.on_connected(c, "127.0.0.1");
  const auto joining = handshake_reply(with_chain.on_request(c, handshake(), {}, ""));
  EXPECT_EQ(joining.status, "ok");
  EXPECT_EQ(joining.first_node, records::YesNo::kNo);
  EXPECT_FALSE(joining.is_alone);

  // The first node went away before block 1: the next node to ask starts the network.
  one.on_disconnected(a);
  const auto to_c_again = handshake_reply(two.on_request(c, handshake(), {}, ""));
  EXPECT_EQ(to_c_again.first_node, records::YesNo::kYes);
  EXPECT_TRUE(to_c_again.is_alone);
  // A relay that stops lets go of the claim it granted too.
  two.forget_connections();
  EXPECT_EQ(handshake_reply(one.on_request(b, handshake(), {}, "")).first_node,
            records::YesNo::kYes);
}

TEST(RelayState, HandshakeHandsOverTheNewestBlocksThatFitInAReply) {
  const auto producer = testing::fresh_producer();
  std::vector<records::Block> chain;
  for (int i = 0; i < 5; ++i) {
    next_block(chain, producer, wallet_of(2));
  }
  const auto asking = fresh_peer();
  const auto newest = [&](std::size_t count) {
    return std::vector<records::Block>(chain.end() - static_cast<std::ptrdiff_t>(count),
                                       chain.end());
  };
  const auto reply_size = [&](std::size_t blocks) {
    records::Handshake reply{records::wallet_address_text(wallet_of(2)), records::YesNo::kNo, true,
                             "ok", newest(blocks)};
    return records::encode_handshake(reply).size();
  };
  const struct {
    std::size_t limit;
    std::size_t blocks;
  } cases[] = {
      {kReplyLimit, 5},   {reply_size(5), 5}, {reply_size(5) - 1, 4},
      {reply_size(2), 2}, {reply_size(0), 0},
  };
  for (const auto& c : cases) {
    RelayState state(wallet_of(2), chain, c.limit);
    state.on_connected(asking, "127.0.0.1");
    const auto outcome = state.on_request(asking, handshake(), {}, "");
    EXPECT_LE(outcome.reply->size(), c.limit);
    const auto reply = handshake_reply(outcome);
    EXPECT_EQ(reply.blocks, newest(c.blocks)) << c.limit;
  }
}

TEST(RelayState, HandshakeModesAndDuplicateIpDetection) {
  // A network with a chain: on an empty one only the first node would be answered "ok".
  std::vector<records::Block> chain;
  next_block(chain, testing::fresh_producer(), wallet_of(2));
  RelayState state(wallet_of(2), chain);
  const auto first = fresh_peer();
  const auto second = fresh_peer();
  const auto elsewhere = fresh_peer();
  state.on_connected(first, "127.0.0.1");
  state.on_connected(second, "127.0.0.1");
  state.on_connected(elsewhere, "127.0.0.7");

  // Off by default: every node of one machine shares 127.0.0.1.
  EXPECT_EQ(handshake_reply(state.on_request(first, handshake(), {}, "")).status, "ok");
  EXPECT_EQ(handshake_reply(state.on_request(second, handshake(), {}, "")).status, "ok");

  RelayOptions detecting;
  detecting.detect_duplicate_ip = true;
  RelayState fresh(wallet_of(2), chain);
  for (const auto& [peer, ip] : {std::pair{first, "127.0.0.1"}, std::pair{second, "127.0.0.1"},
                                 std::pair{elsewhere, "127.0.0.7"}}) {
    fresh.on_connected(peer, ip);
  }
  EXPECT_EQ(handshake_reply(fresh.on_request(first, handshake(), detecting, "")).status, "ok");
  const auto refused = fresh.on_request(second, handshake(), detecting, "");
  EXPECT_EQ(refused.reply, R"("duplicate ip!")");
  EXPECT_FALSE(refused.handshake_accepted);
  EXPECT_EQ(handshake_reply(fresh.on_request(elsewhere, handshake(), detecting, "")).status, "ok");
  // The first node left: its IP is free for the second.
  fresh.on_disconnected(first);
  EXPECT_EQ(handshake_reply(fresh.on_request(second, handshake(), detecting, "")).status, "ok");

  RelayOptions failing;
  failing.handshake = HandshakeMode::kError;
  const auto failed = state.on_request(first, handshake(), failing, "");
  EXPECT_EQ(handshake_reply(failed).status, "error");
  EXPECT_FALSE(failed.handshake_accepted);
  RelayOptions refusing;
  refusing.handshake = HandshakeMode::kDuplicateIp;
  EXPECT_EQ(state.on_request(elsewhere, handshake(), refusing, "").reply, R"("duplicate ip!")");
}

TEST(RelayState, SyncMessageIsRegisteredCompletedAndPassedOn) {
  RelayState state(wallet_of(2), {});
  const auto relay = fresh_peer();
  const auto served = fresh_peer();
  const auto newcomer = fresh_peer();
  const auto bystander = fresh_peer();  // connected, never announced itself
  state.set_peer_relays({relay});
  state.on_connected(relay, "127.0.0.3");
  state.on_connected(served, "127.0.0.1");
  state.on_connected(newcomer, "127.0.0.5");
  state.on_connected(bystander, "127.0.0.1");
  state.on_request(served, announcement(served), {}, std::string(kNow));

  const auto outcome = state.on_request(newcomer, announcement(newcomer), {}, std::string(kNow));
  EXPECT_EQ(outcome.reply, R"("ok")");
  // The newcomer hears itself too, so that its "validators" holds it as the others' do.
  std::vector<p2p::PeerId> expected{relay, served, newcomer};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Peers{}.targets(outcome), expected);
  // What goes on carries the IP the relay saw and the join date it gave.
  for (const auto& request : outcome.requests) {
    auto passed = records::decode_node_request(request.json);
    ASSERT_TRUE(passed.has_value());
    const auto& sync = std::get<records::VSync>(passed->value);
    EXPECT_EQ(sync.peerid, newcomer);
    EXPECT_EQ(sync.ip, "127.0.0.5");
    EXPECT_EQ(sync.join_date, kNow);
  }
  const auto known = state.validator(newcomer);
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(known->ip, "127.0.0.5");
  EXPECT_EQ(known->waiting, 0);

  // Heard from another relay: passed to the validators served here, never back to relays.
  const auto far = fresh_peer();
  const auto relayed = state.on_request(relay, announcement(far), {}, std::string(kNow));
  expected = {served, newcomer};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Peers{}.targets(relayed), expected);
}

TEST(RelayState, ValidatorQuestionsAndDepartures) {
  RelayState state(wallet_of(2), {});
  const auto relay = fresh_peer();
  const auto node = fresh_peer();
  state.set_peer_relays({relay});
  state.on_connected(relay, "127.0.0.3");
  state.on_connected(node, "127.0.0.1");
  state.on_request(node, announcement(node), {}, std::string(kNow));

  for (const auto& [asked, known] : {std::pair{node, true}, std::pair{fresh_peer(), false}}) {
    const auto outcome = state.on_request(
        relay, records::NodeRequest{records::ValidatorRequest{asked.to_text()}}, {}, "");
    auto reply = records::decode_validator_res(outcome.reply.value_or(""));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, "ok");
    EXPECT_EQ(reply->validator.has_value(), known);
    ASSERT_TRUE(outcome.event.has_value());
    EXPECT_EQ(outcome.event->number, known ? 1 : 0);
  }

  // The node's last connection closes: the other relays hear it left.
  auto [last, departures] = state.on_disconnected(node);
  EXPECT_TRUE(last);
  ASSERT_EQ(departures.size(), 1U);
  EXPECT_EQ(departures[0].peer, relay);
  auto departure = records::decode_node_request(departures[0].json);
  ASSERT_TRUE(departure.has_value());
  EXPECT_EQ(std::get<records::Outnode>(departure->value).peerid, node);

  // A relay that hears of a departure counts that validator as gone.
  RelayState other(wallet_of(3), {});
  const auto first_relay = fresh_peer();
  other.set_peer_relays({first_relay});
  other.on_connected(first_relay, "127.0.0.2");
  other.on_request(first_relay, announcement(node), {}, std::string(kNow));
  const auto asking = fresh_peer();
  other.on_connected(asking, "127.0.0.1");
  EXPECT_FALSE(handshake_reply(other.on_request(asking, handshake(), {}, "")).is_alone);
  other.on_request(first_relay, records::NodeRequest{records::Outnode{node, false}}, {}, "");
  EXPECT_TRUE(handshake_reply(other.on_request(asking, handshake(), {}, "")).is_alone);

  // The same through gossip: a validator announced there, then reported gone.
  const auto gossiped = fresh_peer();
  other.on_gossip(gossiped, {records::VSync{gossiped, "", wallet_of(9), 4, "127.0.0.9", ""}});
  EXPECT_EQ(other.validator(gossiped)->waiting, 4);
  EXPECT_FALSE(handshake_reply(other.on_request(asking, handshake(), {}, "")).is_alone);
  other.on_gossip(asking, {records::Outnode{gossiped, true}});
  EXPECT_TRUE(handshake_reply(other.on_request(asking, handshake(), {}, "")).is_alone);
}

// What the dump is made of: the chain, the validators still present with the number of the last
// block each made (or what they announced), and those that left, all as at one moment.
TEST(RelayState, SnapshotHoldsTheChainAndTheValidatorsWaitingCounters) {
  const auto producer = testing::fresh_producer();
  const auto relay_wallet = wallet_of(2);
  std::vector<records::Block> blocks;
  next_block(blocks, producer, relay_wallet);
  next_block(blocks, producer, relay_wallet);
  const auto newcomer = fresh_peer();
  const auto leaving = fresh_peer();

  RelayState state(relay_wallet, {});
  for (const auto& peer : {producer.peer_id, newcomer, leaving}) {
    state.on_connected(peer, "127.0.0.1");
  }
  state.on_request(producer.peer_id, announcement(producer.peer_id, producer.wallet), {},
                   std::string(kNow));
  state.on_request(leaving, announcement(leaving), {}, std::string(kNow));
  for (const auto& block : blocks) {
    state.on_gossip(producer.peer_id,
                    records::GossipMessage{records::BlockMessage{block, producer.peer_id}});
  }
  state.on_request(newcomer, announcement(newcomer), {}, std::string(kNow));
  state.on_disconnected(leaving);
  // Heard from another relay, with the counter it came with.
  state.learn_validator(
      records::VSync{fresh_peer(), "", wallet_of(9), 1, "127.0.0.9", kNow.data()});

  const RelaySnapshot snapshot = state.snapshot();
  EXPECT_EQ(snapshot.chain, blocks);
  std::map<p2p::PeerId, std::int64_t> waiting;
  for (const auto& validator : snapshot.validators) {
    waiting[validator.peerid] = validator.waiting;
    EXPECT_EQ(validator.join_date, kNow);
    EXPECT_FALSE(validator.ip.empty());
  }
  EXPECT_EQ(waiting.size(), 3U);
  EXPECT_EQ(waiting[producer.peer_id], 2);
  EXPECT_EQ(waiting[newcomer], 0);
  EXPECT_EQ(snapshot.outnodes, std::vector<p2p::PeerId>{leaving});
}

// The relay takes a gossiped block by the node's own checks, after the next number.
TEST(RelayState, ChainGrowsOnlyByTheNextBlockANodeWouldTake) {
  const auto producer = testing::fresh_producer();
  const auto other = testing::fresh_producer();
  const auto relay = wallet_of(2);
  std::vector<records::Block> blocks;
  next_block(blocks, producer, relay);
  next_block(blocks, producer, relay,
             {testing::transfer(producer, other.wallet, "1", "0.01"),
              testing::transfer(producer, other.wallet, "2", "0.02")});
  const auto& [first, second] = std::pair{blocks[0], blocks[1]};

  auto changed = [&](const std::function<void(records::Block&)>& change) {
    records::Block block = second;
    change(block);
    return block;
  };
  // Changed and signed again by its producer, so that only the change is wrong.
  auto resigned = [&](const std::function<void(records::Block&)>& change) {
    records::Block block = changed(change);
    block.header = chain::make_header(block.body, {first}, producer, block.header.relay,
                                      block.header.date, chain::system_clock())
                       .value();
    return block;
  };
  // The block after the first, made and signed by another key than the one the producer
  // announced.
  const chain::Producer impostor{other.wallet, producer.peer_id, other.phrase};
  std::vector<records::Block> by_impostor{first};
  const auto foreign = next_block(by_impostor, impostor, relay);
  std::vector<records::Block> elsewhere;
  next_block(elsewhere, producer, relay);

  RelayState state(relay, {});
  state.on_connected(producer.peer_id, "127.0.0.1");
  state.on_request(producer.peer_id, announcement(producer.peer_id, producer.wallet), {},
                   std::string(kNow));
  const struct {
    const char* name;
    records::Block block;
    std::string refused;  // empty: appended
  } steps[] = {
      {"second before first", second, "not the next block number"},
      {"first", first, ""},
      {"first again", first, "not the next block number"},
      {"another chain's second", next_block(elsewhere, producer, relay),
       "Block order problem!\n last block number is: 1\n new block number is: 2"},
      {"a transaction taken out after signing",
       changed([](records::Block& b) { b.body.transactions.pop_back(); }),
       std::string(chain::rejections::kSignature)},
      {"stated hash differs",
       changed([](records::Block& b) { b.header.hash = std::string(64, '0'); }),
       std::string(chain::rejections::kHash)},
      {"signed by a key the producer did not announce", foreign,
       std::string(chain::rejections::kSigner)},
      {"fees counted twice",
       resigned([](records::Block& b) { b.body.coinbase.data.fees = testing::amount("0.06"); }),
       std::string(chain::rejections::kFees)},
      {"second", second, ""},
  };
  for (const auto& step : steps) {
    const auto outcome = state.on_gossip(
        producer.peer_id, records::GossipMessage{records::BlockMessage{step.block, other.peer_id}});
    EXPECT_EQ(outcome.kind,
              step.refused.empty() ? EventKind::kBlockAppended : EventKind::kBlockIgnored)
        << step.name;
    EXPECT_EQ(outcome.text, step.refused) << step.name;
    EXPECT_EQ(outcome.number, step.block.header.number) << step.name;
  }
  EXPECT_EQ(state.chain(), blocks);
  // The producer's waiting counter follows the last block it made.
  EXPECT_EQ(state.validator(producer.peer_id)->waiting, 2);
}

// A next block of a producer the relay does not know waits for that producer's announcement: a
// first node's block may come before its announcement does, and a forged block of a peer no one
// announced never gets one, so it holds up nothing.
TEST(RelayState, ABlockOfAnUnannouncedProducerWaitsForItsAnnouncement) {
  const auto producer = testing::fresh_producer();
  const auto forger = testing::fresh_producer();
  const auto relay = wallet_of(2);
  std::vector<records::Block> blocks;
  next_block(blocks, producer, relay);
  std::vector<records::Block> forged_chain;
  const auto forged = next_block(forged_chain, forger, relay);
  RelayState state(relay, {});
  state.on_connected(producer.peer_id, "127.0.0.1");
  const auto gossip = [&](const records::Block& block, const chain::Producer& by) {
    return state.on_gossip(by.peer_id,
                           records::GossipMessage{records::BlockMessage{block, by.peer_id}});
  };
  for (const auto& [block, by] : {std::pair{blocks[0], producer}, std::pair{forged, forger}}) {
    const Event held = gossip(block, by);
    EXPECT_EQ(held.kind, EventKind::kBlockIgnored);
    EXPECT_EQ(held.text, "held until its validator is announced");
  }
  EXPECT_TRUE(state.chain().empty());

  const auto outcome = state.on_request(
      producer.peer_id, announcement(producer.peer_id, producer.wallet), {}, std::string(kNow));
  ASSERT_EQ(outcome.appended.size(), 1U);
  EXPECT_EQ(outcome.appended[0].kind, EventKind::kBlockAppended);
  EXPECT_EQ(outcome.appended[0].number, 1);
  EXPECT_EQ(state.chain(), blocks);
  const auto second = next_block(blocks, producer, relay);
  EXPECT_EQ(gossip(second, producer).kind, EventKind::kBlockAppended);
  EXPECT_EQ(state.chain(), blocks);
}

// A relay that was down takes what a running relay's chain holds beyond its own, then the
// blocks gossiped to it meanwhile, each checked as any gossiped block is.
TEST(RelayState, ARestartedRelayCatchesUpWithWhatItMissed) {
  const auto producer = testing::fresh_producer();
  const auto relay = wallet_of(2);
  std::vector<records::Block> blocks;
  for (int i = 0; i < 5; ++i) next_block(blocks, producer, relay);
  records::Block forged_fourth = blocks[3];
  forged_fourth.header.hash = std::string(64, '0');
  std::vector<records::Block> fork{blocks[0]};
  next_block(fork, producer, relay);
  next_block(fork, producer, relay);

  const auto gossip = [&](RelayState& state, const records::Block& block) {
    return state.on_gossip(producer.peer_id,
                           records::GossipMessage{records::BlockMessage{block, producer.peer_id}});
  };
  RelayState state(relay, {blocks[0]});
  state.hold_blocks();
  for (const auto* block : {&forged_fourth, &blocks[3], &blocks[4]}) {
    const Event held = gossip(state, *block);
    EXPECT_EQ(held.kind, EventKind::kBlockIgnored);
    EXPECT_EQ(held.text, "held until the relay has caught up");
  }
  // The running relay had the second and third: all five now, the forged fourth left out.
  EXPECT_EQ(state.catch_up({blocks[0], blocks[1], blocks[2]}), 4U);
  EXPECT_EQ(state.chain(), blocks);
  // Caught up, a block ahead is refused again.
  std::vector<records::Block> longer = blocks;
  next_block(longer, producer, relay);
  const auto seventh = next_block(longer, producer, relay);
  EXPECT_EQ(gossip(state, seventh).text, "not the next block number");
  EXPECT_EQ(state.catch_up({}), 0U);

  // A chain that went another way after the first block gives nothing.
  RelayState other(relay, {blocks[0], blocks[1]});
  other.hold_blocks();
  EXPECT_EQ(other.catch_up(fork), 0U);
  EXPECT_EQ(other.chain().size(), 2U);
}

}  // namespace
}  // namespace devnet
