// The node's network task and event loop against a devnet and the development database.

#include <algorithm>
#include <set>

#include "tests/node/node_fixture.hpp"
#include "tools/devnet/tests/chain_fixture.hpp"
#include "tools/devnet/tests/peer_client.hpp"

namespace node_testing {
namespace {

using devnet::BalanceMode;
using devnet::HandshakeMode;
using devnet::RelayListMode;

std::vector<std::string> until(std::vector<std::string> values, std::size_t count) {
  values.resize(std::min(values.size(), count));
  return values;
}

TEST_F(NodeTest, AFirstNodeReachesItsRelayWithItsStatusesInOrder) {
  start_devnet();
  start_node();
  ASSERT_TRUE(wait_status("Syncing Completed"));
  ASSERT_TRUE(sink_->wait_for_value("balance", "0.000000000000", kWait));
  const auto relay = devnet_->relay(0);
  EXPECT_EQ(until(statuses(), 6), (std::vector<std::string>{
                                      "Check your internet...",
                                      "Your internet is connected",
                                      "Checking for relays...",
                                      "Relays found, Start dialing...",
                                      "Handshaking...",
                                      "Syncing Completed",
                                  }));
  EXPECT_EQ(sink_->values_of("relay"), std::vector<std::string>{relay.peer_id});
  ASSERT_EQ(sink_->values_of("peerid").size(), 1U);
  EXPECT_NE(sink_->values_of("peerid")[0], relay.peer_id);
  EXPECT_TRUE(errors().empty());

  // The relay was asked for the balance once and heard the node's own SyncMessage.
  auto& relay_events = devnet_->events();
  EXPECT_TRUE(relay_events.wait_for(devnet::of_kind(devnet::EventKind::kSyncMessage), kWait));
  const auto answered =
      relay_events.wait_for(devnet::of_kind(devnet::EventKind::kBalanceAnswered), kWait);
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(answered->detail, wallet_address());

  // The relay in use carries its peer id; the first node made one block of no transactions.
  EXPECT_TRUE(sink_->wait_for_value("recorded", "publish_block", kWait));
  const auto in_use = stored_relays(store::RelayList::kInUse);
  ASSERT_EQ(in_use.size(), 1U);
  ASSERT_TRUE(in_use[0].peerid.has_value());
  EXPECT_EQ(in_use[0].peerid->to_text(), relay.peer_id);
  EXPECT_EQ(in_use[0].addr, relay.p2p_address);
  {
    std::lock_guard lock(recorded_->mutex);
    EXPECT_EQ(recorded_->generated, 1);
    EXPECT_EQ(recorded_->generated_sizes, std::vector<std::size_t>{0});
    EXPECT_EQ(recorded_->published, 1);
    // The operations that sign get the seed phrase; nothing else shows it.
    EXPECT_EQ(recorded_->seed_phrase_seen, seed_phrase_);
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("sync_request_sent: false"), std::string::npos) << log;
  EXPECT_EQ(log.find(seed_phrase_), std::string::npos);
  for (const auto& event : sink_->events()) {
    EXPECT_EQ(event.payload.value.find(seed_phrase_), std::string::npos) << event.name;
  }
  EXPECT_EQ(exit_code_, -1);
}

// The first node skips the start-up sync, whose end takes up the other relays; it takes them up
// after its first block instead, so that it outlives the relay it dialled.
TEST_F(NodeTest, AFirstNodeAlsoTakesUpTheOtherRelays) {
  devnet::DevnetOptions options;
  options.relays.assign(2, devnet::RelayOptions{});
  start_devnet(std::move(options));
  start_node();
  ASSERT_TRUE(wait_status("Syncing Completed"));
  ASSERT_TRUE(sink_->wait_for(
      "relay", [](auto&) { return true; }, kWait));
  const std::string dialled = sink_->values_of("relay").front();
  const std::string other =
      dialled == devnet_->relay(0).peer_id ? devnet_->relay(1).peer_id : devnet_->relay(0).peer_id;
  ASSERT_TRUE(wait_status("connection stablished with: " + other));
  EXPECT_EQ(stored_relays(store::RelayList::kInUse).size(), 2U);
  EXPECT_TRUE(stored_relays(store::RelayList::kKnown).empty());

  // So the dialled relay may go away.
  devnet_->stop_relay(dialled == devnet_->relay(0).peer_id ? 0 : 1);
  EXPECT_TRUE(wait_status("Connection closed with peer: " + dialled + ". Relays remaining: 1"));
  EXPECT_TRUE(errors().empty());
}

TEST_F(NodeTest, ANodeThatIsNotFirstHandsTheRelaysChainToTheSync) {
  // A relay with a chain: on an empty network a later node is refused until block 1 is there.
  devnet::DevnetOptions options;
  std::vector<records::Block> chain;
  devnet::testing::next_block(chain, devnet::testing::fresh_producer(),
                              devnet::testing::wallet_of(2));
  options.relays.front().chain = chain;
  start_devnet(std::move(options));
  // Another validator known to the relay makes this node a later one.
  devnet::testing::PeerClient other(network_);
  const auto relay = devnet_->relay(0);
  const auto relay_peer = other.dial(relay.p2p_address);
  records::VSync announced;
  announced.peerid = other.peer();
  announced.wallet = wallet_key_;
  other.ask(relay_peer, records::NodeRequest{announced});

  start_node();
  ASSERT_TRUE(wait_status("Handshaking..."));
  ASSERT_TRUE(devnet_->events().wait_for(
      [](const devnet::Event& e) {
        return e.kind == devnet::EventKind::kHandshakeAnswered && e.detail == "ok";
      },
      kWait));
  ASSERT_TRUE(sink_->wait_for(
      "balance", [](auto&) { return true; }, kWait));
  ASSERT_TRUE(sink_->wait_for_value("recorded", "spawn_handshake_sync", kWait));
  std::lock_guard lock(recorded_->mutex);
  ASSERT_EQ(recorded_->syncs.size(), 1U);
  EXPECT_FALSE(recorded_->syncs[0].is_alone);
  EXPECT_EQ(recorded_->syncs[0].blocks, chain);
  EXPECT_EQ(recorded_->generated, 0);
}

struct RelayListCase {
  RelayListMode mode;
  std::string error;
};

TEST_F(NodeTest, RelayListFailuresEndTheTaskWithTheirText) {
  const std::vector<RelayListCase> cases = {
      {RelayListMode::kEmptyData, "there is no any relay in the network! please try later."},
      {RelayListMode::kMalformedJson, "Error while cast response to json - addresses(47)"},
      {RelayListMode::kNullData, "Error while cast response to json - addresses(47)"},
  };
  start_devnet();
  for (const auto& c : cases) {
    sink_ = std::make_shared<base::testing::RecordingSink>();
    devnet_->set_relay_list_mode(c.mode);
    start_node();
    ASSERT_TRUE(node_ended()) << c.error;
    node_.reset();
    EXPECT_EQ(errors(), std::vector<std::string>{c.error});
    EXPECT_EQ(statuses().back(), "Checking for relays...");
  }
}

TEST_F(NodeTest, AServiceThatDoesNotAnswerIsNoRelayList) {
  start_devnet();
  settings_.service_url = "http://127.0.0.1:1";
  start_node();
  ASSERT_TRUE(node_ended());
  EXPECT_EQ(errors(), std::vector<std::string>{"Error from getting data - addresses(50)"});
}

// The devnet lists a relay on a closed port (under a new peer id at every download): each cycle's
// dial fails, and the node starts over from the database wipe.
TEST_F(NodeTest, AFailedDialOfTheOnlyRelayRestartsTheNode) {
  start_devnet();
  devnet_->set_relay_list_mode(RelayListMode::kClosedPort);
  start_node();
  ASSERT_TRUE(sink_->wait_for_count("status", "Check your internet...", 3, kWait));
  const auto seen = statuses();
  std::size_t failures = 0;
  for (std::size_t i = 0; i + 2 < seen.size(); ++i) {
    if (!seen[i].starts_with("Dialing failed with:")) {
      continue;
    }
    ++failures;
    EXPECT_EQ(seen[i].find(' ', 19), std::string::npos) << seen[i];  // no blank after the colon
    EXPECT_EQ(seen[i + 1], "dialing failed");
    EXPECT_EQ(seen[i + 2], "Check your internet...");
  }
  EXPECT_GE(failures, 2U);
  EXPECT_TRUE(errors().empty());
}

TEST_F(NodeTest, TheLastRelayClosingEndsTheNode) {
  start_devnet();
  start_node();
  ASSERT_TRUE(wait_status("Syncing Completed"));
  const auto relay = devnet_->relay(0);
  devnet_->stop_relay(0);
  ASSERT_TRUE(node_ended());
  EXPECT_TRUE(
      wait_status("Connection closed with peer: " + relay.peer_id + ". Relays remaining: 0"));
  EXPECT_EQ(errors(), (std::vector<std::string>{"Your connection is lost, please try again.",
                                                "Your connection is lost, please try again."}));
  EXPECT_TRUE(stored_relays(store::RelayList::kInUse).empty());
}

struct EndingCase {
  std::string name;
  std::function<void(devnet::RelayOptions&)> relay;
  std::string error;
};

// Each way the relay ends a run for good: the loop emits its reason, the network task reports
// the same reason and ends; the balance failures leave it as the stop reason too.
TEST_F(NodeTest, ARelayThatRefusesTheNodeEndsItWithTheReason) {
  const std::vector<EndingCase> cases = {
      {"duplicate ip", [](auto& r) { r.handshake = HandshakeMode::kDuplicateIp; },
       "You can not use from Same IP for multiple nodes"},
      {"no /vx/17.0", [](auto& r) { r.request_response = false; },
       "Unsupported protocols in outbound request! You are not up to date."},
      {"silent balance", [](auto& r) { r.balance = BalanceMode::kSilent; },
       "Failed to connect to the API!"},
      {"balance http error", [](auto& r) { r.balance = BalanceMode::kHttpError; },
       "Failed to get balance!"},
      {"balance not json", [](auto& r) { r.balance = BalanceMode::kMalformed; },
       "Failed to get balance!"},
      {"balance not success", [](auto& r) { r.balance = BalanceMode::kNotSuccess; },
       "Failed to get balance!"},
  };
  settings_.balance_timeout = std::chrono::milliseconds(500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_ = std::make_shared<base::testing::RecordingSink>();
    devnet::DevnetOptions options;
    c.relay(options.relays[0]);
    devnet_.reset();
    start_devnet(std::move(options));
    start_node();
    ASSERT_TRUE(node_ended());
    node_.reset();
    EXPECT_EQ(errors(), (std::vector<std::string>{c.error, c.error}));
    EXPECT_EQ(exit_code_, -1);
  }
  EXPECT_NE(log_text().find("Failed to get balance: Failed to get balance!"), std::string::npos);
}

TEST_F(NodeTest, AFailingHandshakeRestartsOnceARunAfterGrowingPauses) {
  devnet::DevnetOptions options;
  options.relays[0].handshake = HandshakeMode::kError;
  start_devnet(std::move(options));
  settings_.restart_pause = std::chrono::milliseconds(150);
  settings_.restart_pause_max = std::chrono::milliseconds(600);
  start_node();
  ASSERT_TRUE(sink_->wait_for_count("status", "Check your internet...", 4, kWait));
  const auto events = sink_->events();
  // Each run: its start statuses, one handshake, the restart; then the pause before the next.
  std::vector<std::chrono::steady_clock::time_point> run_start;
  std::vector<std::chrono::steady_clock::time_point> restarted;
  std::vector<std::chrono::steady_clock::time_point> next_start;
  int handshakes_in_run = 0;
  for (const auto& event : events) {
    if (event.name != "status") {
      continue;
    }
    if (event.payload.value == "Check your internet...") {
      if (!restarted.empty()) {
        next_start.push_back(event.at);
      }
      run_start.push_back(event.at);
      handshakes_in_run = 0;
    } else if (event.payload.value == "Handshaking...") {
      EXPECT_EQ(++handshakes_in_run, 1);
    } else if (event.payload.value == "Handshake failed") {
      restarted.push_back(event.at);
    }
  }
  ASSERT_GE(next_start.size(), 3U);
  // The pauses double up to the longest (150, 300, 600 ms), and a run that lasted the longest
  // pause starts them over. A run seen to take less than that surely did; one seen to take longer
  // (a loaded machine) may have started them over, so from then on each pause is at least the
  // shortest of the sequences it may be in.
  const auto first = settings_.restart_pause;
  const auto longest = settings_.restart_pause_max;
  std::set<std::chrono::milliseconds> possible = {first};
  for (std::size_t i = 0; i < 3; ++i) {
    if (restarted[i] - run_start[i] >= longest) possible.insert(first);
    EXPECT_GE(next_start[i] - restarted[i], *possible.begin()) << "restart " << i;
    std::set<std::chrono::milliseconds> doubled;
    for (const auto pause : possible) doubled.insert(std::min(longest, pause * 2));
    possible = std::move(doubled);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(NodeTest, AMessageAPeerGotWrongIsDroppedAndALocalFaultEndsTheProcess) {
  start_devnet();
  recorded_->gossip_answers = {
      std::unexpected(
          node::Fault{node::Fault::Origin::kRemote, "Block is not valid!", std::nullopt}),
      std::unexpected(node::Fault{node::Fault::Origin::kLocal, "storage failed", std::nullopt}),
  };
  start_node();
  ASSERT_TRUE(wait_status("Syncing Completed"));
  devnet::testing::PeerClient other(network_);
  other.dial(devnet_->relay(0).p2p_address);
  records::Outnode gone;
  gone.peerid = other.peer();
  ASSERT_TRUE(other.publish(records::GossipMessage{gone}));
  gone.leader = true;
  ASSERT_TRUE(other.publish(records::GossipMessage{gone}));
  ASSERT_TRUE(node_ended());
  {
    std::lock_guard lock(recorded_->mutex);
    EXPECT_EQ(recorded_->gossip.size(), 2U);
  }
  EXPECT_NE(log_text().find("Dropped gossip message: Block is not valid!"), std::string::npos);
  EXPECT_EQ(exit_code_, 1);
  EXPECT_EQ(errors().front(), "storage failed");
}

}  // namespace
}  // namespace node_testing
