// Hostile peers on the mesh: a peer of our own stack on a devnet relay forges blocks (each
// spoiled in one check), transactions (altered, re-hashed, unsigned, signed by another key) and
// a departure of a live validator, or floods the mesh with gossip (undecodable bytes, unknown
// variants, deep nesting, large and oversized messages, forged transactions) while valid
// transactions keep the network making blocks. The nodes must turn every forgery away (each
// node's log shows the rejection, so the message did reach it) and go on as if the peer were
// not there: none ends, the chains stay one, every valid transaction ends in a block, every live
// validator stays a validator, and no forged record is stored or pending anywhere. Validator
// announcements in another peer's name, or with a counter no validator can have, register no one:
// each made-up validator would be waited out as leader in turn while no block came.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "src/chain/block_validation.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/records/message_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "tests/network/forgeries.hpp"
#include "tests/network/hostile_peer.hpp"
#include "tests/network/network_fixture.hpp"

namespace network_testing {
namespace {

constexpr std::size_t kNodes = 3;
constexpr std::size_t kFloodMessages = 3000;
// The hostile peer's wallet: a fixed phrase no node of the scenario uses.
constexpr std::size_t kForgerPhrase = 6;

records::WalletAddress wallet_of(const std::string& phrase) {
  return records::WalletAddress{*wallet::public_key_from_phrase(phrase)};
}

std::string block_message(const records::Block& block, const records::PeerId& next_leader) {
  return records::encode_gossip_message(
      records::GossipMessage{records::BlockMessage{block, next_leader}});
}

std::string transaction_message(const records::Transaction& transaction) {
  return records::encode_gossip_message(records::GossipMessage{transaction});
}

// One message of the flood: undecodable or refused, each one's bytes its own (the gossip layer
// drops data it has seen). The whole flood stays within what one connection may have queued
// (4 MiB at the relay), so the relay drops none of it on the way to a slow node.
std::string flood_message(std::size_t i, std::mt19937& random, const std::string& a_block) {
  const std::string n = std::to_string(i);
  switch (i % 6) {
    case 0: {
      std::string bytes(64 + i % 512, '\0');
      for (char& byte : bytes) byte = static_cast<char>(random());
      return bytes + n;
    }
    case 1:
      return a_block.substr(0, 1 + i % (a_block.size() - 1)) + n;
    case 2:
      return R"({"Nonsense":)" + n + "}";
    case 3:
      return R"({"Transaction":)" + std::string(1000, '[') + n + std::string(1000, ']') + "}";
    case 4:
      // Now and then one near the largest frame the nodes take.
      return R"({"Transaction":{"hash":")" + std::string(i % 120 == 4 ? 60'000 : 100, 'f') + n +
             "\"}}";
    default:
      return R"({"Outnode":{"peerid":")" + n + R"(","leader":true}})";
  }
}

// The deadline of the leader timer `node` started last, from its log line "leader time out:
// 2026-12-15T16:30:16.497112789Z===>"; none before the first.
std::optional<std::chrono::system_clock::time_point> last_leader_deadline(const NodeProcess& node) {
  const std::string log = node.log_text();
  const auto at = log.rfind("leader time out: ");
  if (at == std::string::npos) return std::nullopt;
  std::tm parts{};
  double seconds = 0;
  if (std::sscanf(log.c_str() + at, "leader time out: %d-%d-%dT%d:%d:%lf", &parts.tm_year,
                  &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &seconds) != 6) {
    return std::nullopt;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  const auto whole = std::chrono::system_clock::from_time_t(timegm(&parts));
  return whole + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                     std::chrono::duration<double>(seconds));
}

// The hostile peer as a validator of its own, announced as any validator announces itself:
// whenever the newest block it has heard of or made names it, it makes the next one by the steps
// of block making (a while later, as a leader that waits for transactions would) and names
// whom `names` picks, given the block it builds on.
class HostileLeader {
 public:
  using Naming = std::function<records::PeerId(const records::Block& builds_on)>;
  HostileLeader(HostilePeer& peer, chain::Producer self, records::WalletAddress relay_wallet,
                records::PeerId relay_peer, Naming names)
      : thread_([this, &peer, self = std::move(self), relay_wallet = std::move(relay_wallet),
                 relay_peer = std::move(relay_peer), names = std::move(names)] {
          constexpr auto kLate = std::chrono::seconds(3);
          const auto due_after = [&](const records::BlockMessage& message) {
            return message.next_leader == peer.peer_id()
                       ? std::chrono::steady_clock::now() + kLate
                       : std::chrono::steady_clock::time_point::max();
          };
          std::optional<records::BlockMessage> newest;
          auto due = std::chrono::steady_clock::time_point::max();
          while (!done_) {
            if (auto heard = peer.next_block_message(std::chrono::milliseconds(50))) {
              if (!newest || heard->block.header.number > newest->block.header.number) {
                newest = std::move(*heard);
                due = due_after(*newest);
              }
            }
            if (!newest || std::chrono::steady_clock::now() < due) continue;
            records::BlockMessage made{
                chain::testing::next_block({newest->block}, self, relay_wallet, relay_peer,
                                           chain::system_clock()),
                names(newest->block)};
            peer.publish(records::GossipMessage{made});
            newest = std::move(made);
            due = due_after(*newest);
          }
        }) {}
  ~HostileLeader() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// What a run of a hostile leader left: node 1's chain, the hostile validator's peer id, and the
// length of the relay's chain when its first block had come.
struct HostileTurns {
  std::vector<records::Block> chain;
  std::string hostile_id;
  std::size_t first_turn_length = 0;
};

class HostileMesh : public NetworkTest {
 protected:
  // No leader's time-out is part of these cases, and the nodes are busy with what the hostile
  // peer sends, the more so under the sanitizers on a loaded machine: they run on the real clock
  // (a leader's wait of 30 to 59 s), so that an honest leader is never timed out for the test's
  // speed.
  HostileMesh() { timer_second_ = std::chrono::seconds(1); }

  // Two relays, kNodes nodes and a few blocks, every node at the newest one.
  void start_mesh() { start_making_blocks(2, kNodes, 4); }

  // The hostile peer on relay `relay` (1 unless told) with the keys it forges with.
  struct Forger {
    std::unique_ptr<HostilePeer> peer;
    chain::Producer forger;  // its own wallet and peer id
    chain::Producer source;  // a wallet of valid transactions (node 1's), whose key it lacks
  };
  std::expected<Forger, std::string> connect_forger(std::size_t relay = 1) {
    auto peer = HostilePeer::connect(devnet_->relay(relay).p2p_address, kWait);
    if (!peer) return std::unexpected(peer.error());
    const std::string phrase = fixed_phrases().at(kForgerPhrase);
    chain::Producer forger{wallet_of(phrase), (*peer)->peer_id(), phrase};
    chain::Producer source{wallet_of(node_phrase(1)), records::unset_peer_id(), node_phrase(1)};
    return Forger{std::move(*peer), std::move(forger), std::move(source)};
  }

  HostileTurns run_hostile_leader(bool names_itself);

  // Every node's log shows `line`, except the nodes in `exempt`.
  void expect_logged(const std::string& line, const std::set<std::string>& exempt = {}) {
    for (NodeProcess* node : running_nodes()) {
      if (exempt.contains(node->peer_id())) continue;
      EXPECT_TRUE(node->wait_for_log(line, kWait))
          << node->spec().folder << " never logged: " << line;
    }
  }

  // The node whose peer id is `peer`, if it is one of ours.
  NodeProcess* node_of(const std::string& peer) {
    for (NodeProcess* node : running_nodes()) {
      if (node->peer_id() == peer) return node;
    }
    return nullptr;
  }

  chain::Producer producer_of(const NodeProcess& node) {
    return chain::Producer{wallet_of(node.spec().seed_phrase),
                           *records::PeerId::from_text(node.peer_id()), node.spec().seed_phrase};
  }

  std::set<std::string> validators_of(const NodeProcess& node) {
    std::set<std::string> peers;
    for (const auto& validator : node.validators()) peers.insert(validator.peerid.to_text());
    return peers;
  }

  // Each running node's validators, by the node's folder.
  std::map<std::string, std::set<std::string>> validators_by_node() {
    std::map<std::string, std::set<std::string>> validators;
    for (NodeProcess* node : running_nodes()) {
      validators[node->spec().folder.string()] = validators_of(*node);
    }
    return validators;
  }

  // Drives blocks until `watch`'s chain holds every valid transaction submitted so far, then
  // waits until every node stores its newest block. Only those submitted before: each round of
  // driving submits a pair of its own, and a block takes the first two pending, so one of the
  // newest is always left over for the next block.
  void expect_every_transaction_stored(NodeProcess& watch) {
    const std::vector<std::string> submitted = transactions_->sent();
    const auto all_stored = [&] {
      std::set<std::string> stored;
      for (const auto& block : watch.blocks()) {
        for (const auto& transaction : block.body.transactions) stored.insert(transaction.hash);
      }
      return std::ranges::all_of(submitted,
                                 [&](const std::string& hash) { return stored.contains(hash); });
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!all_stored() && std::chrono::steady_clock::now() < until) {
      ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 1, kWait));
    }
    EXPECT_TRUE(all_stored()) << "a valid transaction never reached a block";
    ASSERT_TRUE(wait_for_blocks(newest_block(watch), kWait));
  }

  // As if the hostile peer had never been there: every node runs, the chains are one, no node
  // has an error, every validator of `before` is still one and never left, and none of
  // `forged_hashes` is stored or pending anywhere.
  void expect_nothing_changed(const std::map<std::string, std::set<std::string>>& before,
                              const std::set<std::string>& forged_hashes) {
    EXPECT_EQ(running_nodes().size(), kNodes) << "a node ended";
    expect_one_chain(0);
    for (NodeProcess* node : running_nodes()) {
      SCOPED_TRACE(node->spec().folder.string());
      EXPECT_TRUE(node->events().values_of("error").empty());
      const auto now = validators_of(*node);
      for (const auto& validator : before.at(node->spec().folder.string())) {
        EXPECT_TRUE(now.contains(validator)) << "live validator " << validator << " removed";
        EXPECT_FALSE(node->events().wait_for_value("status", validator + " left",
                                                   std::chrono::milliseconds(0)));
      }
      std::set<std::string> seen;
      for (const auto& block : node->blocks()) {
        seen.insert(block.header.hash);
        for (const auto& transaction : block.body.transactions) seen.insert(transaction.hash);
      }
      const auto pending = node->events().values_of("mempool");
      for (const auto& forged : forged_hashes) {
        EXPECT_FALSE(seen.contains(forged)) << "forged " << forged << " stored";
        for (const auto& list : pending) {
          EXPECT_EQ(list.find(forged), std::string::npos) << "forged " << forged << " pending";
        }
      }
    }
  }
};

TEST_F(HostileMesh, ForgeriesChangeNothing) {
  // A leader's wait of 3 to 6 s, so that the forgeries meet a leader late by the clock within
  // seconds.
  timer_second_ = std::chrono::milliseconds(100);
  ASSERT_NO_FATAL_FAILURE(start_mesh());
  NodeProcess& watch = *nodes_.at(1);

  // The quiet chain the forgeries are made against: no transaction goes out until they have all
  // been turned away, so no block moves the tip meanwhile.
  const auto chain = watch.blocks();
  ASSERT_GE(chain.size(), 2u);
  const std::string leader_text = watch.events().values_of("leader").back();
  NodeProcess* leader = node_of(leader_text);
  ASSERT_NE(leader, nullptr) << "the leader " << leader_text << " is none of ours";
  for (NodeProcess* node : running_nodes()) {
    ASSERT_EQ(node->blocks().back().header.hash, chain.back().header.hash)
        << node->spec().folder << " is not at the tip";
    // The forgeries in the leader's name reach each check after the leader's only where the
    // node expects that leader.
    ASSERT_EQ(node->events().values_of("leader").back(), leader_text) << node->spec().folder;
  }
  const auto validators_before = validators_by_node();
  // With nothing pending no leader timer runs, and once the last one's deadline has passed a
  // leader is late by the clock: a block in another producer's name must not be taken for its
  // successor's.
  for (NodeProcess* node : running_nodes()) {
    ASSERT_TRUE(node->events().wait_until(
        [](const std::vector<base::testing::RecordedEvent>& seen) {
          for (auto event = seen.rbegin(); event != seen.rend(); ++event) {
            if (event->name == "mempool") return event->payload.value == "[]";
          }
          return true;
        },
        kWait))
        << node->spec().folder << " keeps transactions pending";
    if (auto deadline = last_leader_deadline(*node)) {
      std::this_thread::sleep_until(*deadline + node->spec().timer_second);
    }
  }
  std::string bystander;
  for (NodeProcess* node : running_nodes()) {
    if (node != leader) bystander = node->peer_id();
  }

  auto hostile = connect_forger();
  ASSERT_TRUE(hostile.has_value()) << hostile.error();
  auto& [peer, forger, source] = *hostile;
  const records::WalletAddress payee = wallet_of(watch.spec().seed_phrase);

  ChainTip tip{chain.back(),
               *records::PeerId::from_text(leader_text),
               producer_of(*leader),
               *records::PeerId::from_text(bystander),
               *records::decode_wallet_address(devnet_->relay(1).wallet),
               *records::PeerId::from_text(devnet_->relay(1).peer_id)};
  const records::Transaction unsubmitted = signed_transaction(source, payee, "0.75");
  const auto blocks = forged_blocks(tip, forger, unsubmitted);
  std::set<std::string> forged_hashes{unsubmitted.hash};

  // Blocks first, the silent ones ahead of the ones the nodes log, so the last log line also
  // tells that the silent ones were handled. A node drops blocks in its own name unlogged.
  std::vector<const ForgedBlock*> ordered;
  for (const auto& forged : blocks) {
    if (forged.cause.empty()) ordered.push_back(&forged);
  }
  for (const auto& forged : blocks) {
    if (!forged.cause.empty()) ordered.push_back(&forged);
  }
  for (const ForgedBlock* forged : ordered) {
    forged_hashes.insert(forged->block.header.hash);
    ASSERT_TRUE(peer->publish(block_message(forged->block, peer->peer_id()))) << forged->what;
  }
  for (const ForgedBlock* forged : ordered) {
    if (forged->cause.empty()) continue;
    const std::string validator = forged->block.header.validator.to_text();
    SCOPED_TRACE(forged->what);
    expect_logged("wrong block recieved from " + validator + ", cause: " + forged->cause,
                  {validator});
  }

  for (const auto& forged : forged_transactions(source, forger, payee)) {
    SCOPED_TRACE(forged.what);
    forged_hashes.insert(forged.transaction.hash);
    ASSERT_TRUE(peer->publish(transaction_message(forged.transaction)));
    expect_logged(forged.refusal);
  }
  // A transaction of a stored block published again, with another `date` (which neither its hash
  // nor its signature covers), so that the gossip layer takes it for a new message, as it takes
  // the same message once its memory of it has gone.
  const records::Transaction* replayed = nullptr;
  for (const auto& block : chain) {
    if (!block.body.transactions.empty()) replayed = &block.body.transactions.front();
  }
  ASSERT_NE(replayed, nullptr) << "no stored transaction to replay";
  records::Transaction replay = *replayed;
  replay.date = "again";
  ASSERT_TRUE(peer->publish(transaction_message(replay)));
  expect_logged(std::string(chain::transaction_refusals::kStored) + replayed->hash);

  // A departure of the leader, then one of another validator after the peer has announced
  // itself as a relay (a known relay's word on departures counts).
  const auto depart = [&](const std::string& validator) {
    ASSERT_TRUE(peer->publish(records::encode_gossip_message(
        records::GossipMessage{records::Outnode{*records::PeerId::from_text(validator), true}})));
    expect_logged("Outnode for " + validator + " dropped: not sent by that peer or a known relay");
  };
  depart(leader_text);
  const std::string posing_relay = "/ip4/127.0.0.1/tcp/9/p2p/" + peer->peer_id().to_text();
  ASSERT_TRUE(peer->publish(records::encode_gossip_message(records::GossipMessage{
      records::RelaySync{peer->peer_id(), devnet_->relay(0).wallet + "x", posing_relay}})));
  depart(bystander);

  // The network goes on with its own validators.
  EXPECT_TRUE(drive_blocks(watch, newest_block(watch) + 4, kWait));
  ASSERT_NO_FATAL_FAILURE(expect_every_transaction_stored(watch));
  expect_nothing_changed(validators_before, forged_hashes);
  for (NodeProcess* node : running_nodes()) {
    std::size_t stored = 0;
    for (const auto& block : node->blocks()) {
      for (const auto& transaction : block.body.transactions) {
        if (transaction.hash == replayed->hash) ++stored;
      }
    }
    EXPECT_EQ(stored, 1u) << node->spec().folder << " stored the replay again";
  }
}

// The flood reaches each node behind a relay's queue and keeps every node's loop busy, so the
// blocks made meanwhile come seconds late.
TEST_F(HostileMesh, AFloodChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(start_mesh());
  NodeProcess& watch = *nodes_.at(1);
  const auto validators_before = validators_by_node();

  auto hostile = connect_forger();
  ASSERT_TRUE(hostile.has_value()) << hostile.error();
  auto& [peer, forger, source] = *hostile;
  const records::WalletAddress payee = wallet_of(watch.spec().seed_phrase);

  // The flood, while valid transactions make blocks. Its last message is a forged transaction,
  // so its refusal in a node's log tells that the whole flood reached that node.
  const std::string a_block =
      block_message(watch.blocks().back(),
                    *records::PeerId::from_text(watch.events().values_of("leader").back()));
  std::atomic<bool> flooded{false};
  std::size_t refused = 0;
  std::vector<records::Transaction> flood_forgeries;
  std::thread flood([&] {
    std::mt19937 random(7);
    for (std::size_t i = 0; i < kFloodMessages; ++i) {
      refused += peer->publish(flood_message(i, random, a_block)) ? 0u : 1u;
      if (i % 500 == 0) {
        // Over the node's largest gossip frame: the relay skips it.
        (void)peer->publish(std::string(200'000, 'x') + std::to_string(i));
        for (const auto& forged : forged_transactions(source, forger, payee)) {
          flood_forgeries.push_back(forged.transaction);
          refused += peer->publish(transaction_message(forged.transaction)) ? 0u : 1u;
        }
      }
    }
    flooded = true;
  });
  const std::int64_t before_flood = newest_block(watch);
  EXPECT_TRUE(drive_blocks(watch, before_flood + 10, std::chrono::seconds(120)));
  flood.join();
  ASSERT_TRUE(flooded.load());
  EXPECT_EQ(refused, 0u) << "flood messages that never left the hostile peer";
  const ForgedTransaction last = forged_transactions(source, forger, payee).front();
  ASSERT_TRUE(peer->publish(transaction_message(last.transaction)));
  expect_logged(last.refusal);
  std::set<std::string> forged_hashes{last.transaction.hash};
  for (const auto& forged : flood_forgeries) forged_hashes.insert(forged.hash);

  ASSERT_NO_FATAL_FAILURE(expect_every_transaction_stored(watch));
  expect_nothing_changed(validators_before, forged_hashes);
}

// A node that joins knows no leader until it takes its first block, and the relay follows none:
// a block of a peer no one registered, made by the steps of block making and signed with that
// peer's own key, must be taken by neither, nor one in a registered validator's name that its
// wallet did not sign. The joining node drops both (held during its sync, or asked of the relay,
// which knows no such validator) and keeps running, the relay holds the first for an
// announcement that never comes and refuses the second, and the chain goes on with the joining
// node in it.
TEST_F(HostileMesh, AForgedBlockOfferedToAJoiningNodeIsTakenByNoOne) {
  ASSERT_NO_FATAL_FAILURE(start_making_blocks(1, 2, 2));
  NodeProcess& watch = *nodes_.at(1);

  auto hostile = connect_forger(0);
  ASSERT_TRUE(hostile.has_value()) << hostile.error();
  HostilePeer& peer = *hostile->peer;
  const chain::Producer& forger = hostile->forger;

  // Once the relay passes gossip on to the joining node, before its sync is over.
  const std::size_t from = devnet_->events().size();
  NodeProcess& joining = start_node(3);
  const std::string joining_id = joining.peer_id();
  ASSERT_TRUE(devnet_->events()
                  .wait_for(
                      [&](const devnet::Event& e) {
                        return e.kind == devnet::EventKind::kPeerSubscribed && e.peer == joining_id;
                      },
                      kWait, from)
                  .has_value());
  // One in the name of a peer no one registered, one in the name of a registered validator whose
  // wallet did not sign it (a header anyone can write).
  const records::Block tip = devnet_->chain(0).back();
  const chain::Producer in_the_name_of{forger.wallet, *records::PeerId::from_text(watch.peer_id()),
                                       forger.phrase};
  const struct {
    const chain::Producer& maker;
    std::string_view cause;
  } forgeries[] = {{forger, chain::rejections::kUnregistered},
                   {in_the_name_of, chain::rejections::kSigner}};
  std::vector<std::string> forged_hashes;
  for (const auto& forgery : forgeries) {
    const records::Block forged = chain::testing::next_block(
        {tip}, forgery.maker, *records::decode_wallet_address(devnet_->relay(0).wallet),
        *records::PeerId::from_text(devnet_->relay(0).peer_id), chain::system_clock());
    ASSERT_TRUE(peer.publish(block_message(forged, peer.peer_id())));
    forged_hashes.push_back(forged.header.hash);
  }
  for (const auto& forgery : forgeries) {
    EXPECT_TRUE(joining.wait_for_log("wrong block recieved from " +
                                         forgery.maker.peer_id.to_text() +
                                         ", cause: " + std::string(forgery.cause),
                                     kWait));
  }

  // The joining node takes the blocks that follow, and the chain goes on.
  const auto announced = drive_until_announced(joining_id, from);
  ASSERT_TRUE(announced.has_value()) << "the joining node: " << announced.error();
  ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 3, kWait));
  ASSERT_TRUE(wait_for_same_chain(kWait));
  EXPECT_EQ(running_nodes().size(), 3u) << "a node ended";
  expect_one_chain(0);
  expect_relays_hold_the_chain_of(watch);
  for (NodeProcess* node : running_nodes()) {
    for (const auto& block : node->blocks()) {
      EXPECT_EQ(std::ranges::count(forged_hashes, block.header.hash), 0)
          << node->spec().folder << " stored a forgery";
    }
  }
}

// A hostile validator that names whom it picks with every block it makes (itself, or the
// producer of the block it builds on). Its turn comes by the rule; then kNodes + 3 more blocks
// are made, in which its turn comes once more at most, and the chain goes on, one on every node
// and the relay, and no honest validator is removed. Every honest validator has made a block
// before the hostile one joins, so that none of them counts as just joined.
HostileTurns HostileMesh::run_hostile_leader(bool names_itself) {
  HostileTurns turns;
  start_making_blocks(1, kNodes, kNodes);
  if (HasFatalFailure()) return turns;
  NodeProcess& watch = *nodes_.at(1);
  auto hostile = connect_forger(0);
  if (!hostile) {
    ADD_FAILURE() << hostile.error();
    return turns;
  }
  HostilePeer& peer = *hostile->peer;
  const chain::Producer& self = hostile->forger;
  turns.hostile_id = peer.peer_id().to_text();
  EXPECT_TRUE(peer.publish(records::GossipMessage{
      records::VSync{peer.peer_id(), "", self.wallet, std::nullopt, "127.0.0.9", ""}}));
  for (NodeProcess* node : running_nodes()) {
    if (!node->events().wait_for_value("status", turns.hostile_id + " joined", kWait)) {
      ADD_FAILURE() << node->spec().folder << " never registered the hostile validator";
      return turns;
    }
  }
  const records::PeerId own = peer.peer_id();
  const auto made_by_self = [&](const std::vector<records::Block>& chain, std::size_t from) {
    return std::count_if(
        chain.begin() + static_cast<std::ptrdiff_t>(from), chain.end(),
        [&](const records::Block& b) { return b.header.validator == self.peer_id; });
  };
  {
    HostileLeader leader(peer, self, *records::decode_wallet_address(devnet_->relay(0).wallet),
                         *records::PeerId::from_text(devnet_->relay(0).peer_id),
                         [&](const records::Block& builds_on) {
                           return names_itself ? own : builds_on.header.validator;
                         });
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (made_by_self(devnet_->chain(0), 0) == 0 && std::chrono::steady_clock::now() < until) {
      if (!drive_blocks(watch, newest_block(watch) + 1, kWait)) return turns;
    }
    const auto first_turn = devnet_->chain(0);
    if (made_by_self(first_turn, 0) == 0) {
      ADD_FAILURE() << "its turn never came";
      return turns;
    }
    turns.first_turn_length = first_turn.size();
    EXPECT_TRUE(
        drive_blocks(watch, static_cast<std::int64_t>(first_turn.size() + kNodes + 3), kWait))
        << "no block after its turn";
  }
  EXPECT_TRUE(wait_for_same_chain(kWait));
  EXPECT_EQ(running_nodes().size(), kNodes) << "a node ended";
  expect_one_chain(0);
  expect_relays_hold_the_chain_of(watch);
  turns.chain = watch.blocks();
  EXPECT_LE(made_by_self(turns.chain, turns.first_turn_length), 1) << "it kept the lead";
  for (NodeProcess* node : running_nodes()) {
    for (NodeProcess* other : running_nodes()) {
      EXPECT_FALSE(node->events().wait_for_value("status", other->peer_id() + " left",
                                                 std::chrono::milliseconds(0)))
          << node->spec().folder << " removed an honest validator";
    }
  }
  return turns;
}

// A validator that names itself the next leader with every block it makes: after its turn the
// validator that has waited longest makes the next block. What it makes on top of its own block
// comes late and is taken by no one.
TEST_F(HostileMesh, ASelfAppointedLeaderLeadsNoLongerThanItsTurn) {
  run_hostile_leader(/*names_itself=*/true);
}

// A validator that names another out of turn with every block it makes: the one that made the
// block before its own, which has waited least of the honest ones. No one follows that: every
// honest node, the named one too, follows the validator that has waited longest, which makes
// the next block.
TEST_F(HostileMesh, AValidatorNamedOutOfTurnIsFollowedByNoOne) {
  const HostileTurns turns = run_hostile_leader(/*names_itself=*/false);
  ASSERT_FALSE(HasFatalFailure());
  std::size_t named = 0;
  for (std::size_t i = 1; i + 1 < turns.chain.size(); ++i) {
    if (turns.chain[i].header.validator.to_text() != turns.hostile_id) continue;
    const records::PeerId& accomplice = turns.chain[i - 1].header.validator;
    EXPECT_FALSE(turns.chain[i + 1].header.validator == accomplice)
        << "block " << turns.chain[i + 1].header.number << " made by the one named out of turn";
    if (named++ == 0) {
      expect_logged("Next leader " + accomplice.to_text() + " named by " + turns.hostile_id +
                    ", following ");
    }
  }
  EXPECT_GT(named, 0u) << "no block came after the hostile one's";
}

TEST_F(HostileMesh, MadeUpValidatorsAreNeverRegistered) {
  ASSERT_NO_FATAL_FAILURE(start_making_blocks(1, 2, 2));
  NodeProcess& watch = *nodes_.at(1);
  const auto validators_before = validators_by_node();

  auto hostile = HostilePeer::connect(devnet_->relay(0).p2p_address, kWait);
  ASSERT_TRUE(hostile.has_value()) << hostile.error();
  HostilePeer& peer = **hostile;
  const records::WalletAddress wallet = wallet_of(fixed_phrases().at(kForgerPhrase));
  const auto announce = [&](const records::PeerId& validator, std::int64_t waiting) {
    return peer.publish(records::GossipMessage{
        records::VSync{validator, "hello", wallet, waiting, "127.0.0.9", ""}});
  };
  // Five validators that do not exist, each announced by the hostile peer with the lowest
  // counter of all, then the hostile peer itself with a counter below 0.
  for (int i = 0; i < 5; ++i) {
    const records::PeerId made_up = records::testing::random_peer_id();
    ASSERT_TRUE(announce(made_up, -1));
    expect_logged("SyncMessage for " + made_up.to_text() + " dropped: not sent by that peer");
  }
  ASSERT_TRUE(announce(peer.peer_id(), -1));
  expect_logged("SyncMessage for " + peer.peer_id().to_text() + " dropped: waiting -1 is below 0");

  // The chain goes on with its own validators only.
  EXPECT_TRUE(drive_blocks(watch, newest_block(watch) + 4, kWait));
  ASSERT_TRUE(wait_for_blocks(newest_block(watch), kWait));
  EXPECT_EQ(running_nodes().size(), 2u) << "a node ended";
  expect_one_chain(0);
  for (NodeProcess* node : running_nodes()) {
    EXPECT_EQ(validators_of(*node), validators_before.at(node->spec().folder.string()))
        << node->spec().folder;
    EXPECT_TRUE(node->events().values_of("error").empty()) << node->spec().folder;
  }
}

}  // namespace
}  // namespace network_testing
