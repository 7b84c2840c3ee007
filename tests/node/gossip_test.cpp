// The node's gossip handler and relay top-up against a devnet: relays announced by RelaySync are
// stored and dialled up to 6 connected relays, and a relay whose dial failed is never dialled
// again.

#include <algorithm>
#include <functional>
#include <thread>

#include "src/node/blocks/testing/block_steps_that_succeed.hpp"
#include "src/node/network/node_operations.hpp"
#include "tests/node/node_fixture.hpp"

namespace node_testing {
namespace {

// The node's gossip handler, chain commands and tasks over block steps that succeed; block
// making, publishing and the handshake sync recorded.
class RealGossip : public node::testing::ChainOperationsWrapper {
 public:
  explicit RealGossip(std::shared_ptr<RecordedOperations> recorded)
      : ChainOperationsWrapper(std::make_unique<node::NodeOperations>(
            std::make_unique<node::testing::BlockStepsThatSucceed>())),
        recording_(std::move(recorded)) {}

  node::Awaitable<std::expected<records::Block, std::string>> generate_block(
      node::LoopState& state, node::SyncState& sync,
      std::vector<records::Transaction> transactions) const override {
    return recording_.generate_block(state, sync, std::move(transactions));
  }
  node::Awaitable<std::expected<void, std::string>> publish_block(
      node::LoopState& state, records::Block block) const override {
    return recording_.publish_block(state, std::move(block));
  }
  void spawn_handshake_sync(node::LoopState& state, node::HandshakeSync reply) const override {
    recording_.spawn_handshake_sync(state, std::move(reply));
  }

 private:
  RecordingOperations recording_;
};

class NodeGossip : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    operations_ = std::make_unique<RealGossip>(recorded_);
  }

  // For what the node records without an event (its log, its relay collections): waits until
  // `holds()` does.
  bool wait_until(const std::function<bool()>& holds) {
    const auto limit = std::chrono::steady_clock::now() + kWait;
    while (!holds()) {
      if (std::chrono::steady_clock::now() > limit) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  bool wait_log(const std::string& text) {
    return wait_until([&] { return log_text().find(text) != std::string::npos; });
  }
  static std::size_t count_in(const std::string& log, const std::string& text) {
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      ++count;
    }
    return count;
  }
};

TEST_F(NodeGossip, AnnouncedRelaysAreDialledUpToSixAndAFailedOneNeverAgain) {
  devnet::DevnetOptions options;
  options.relays.resize(8);
  options.service.relay_list = devnet::RelayListMode::kFirstOnly;
  start_devnet(std::move(options));
  const auto relays = devnet_->relays();
  devnet_->stop_relay(7);  // announced, but nothing answers there
  start_node();
  ASSERT_TRUE(wait_status("Syncing Completed"));

  // The dead relay first: its dial fails and it joins the failed relays.
  devnet_->announce_relay(0, 7);
  ASSERT_TRUE(wait_status("New relay discovered: " + relays[7].peer_id));
  ASSERT_TRUE(wait_log("Failed to dial peer: " + relays[7].peer_id));
  // One at a time, so each top-up sees the connections before it: relays 1 to 5 bring the node
  // to 6 connected relays; relay 6 is stored but not dialled.
  for (std::size_t k = 1; k <= 6; ++k) {
    devnet_->announce_relay(0, k);
    ASSERT_TRUE(wait_status("New relay discovered: " + relays[k].peer_id)) << k;
    if (k <= 5) {
      // Recorded in "relay" (not only connected), so the next top-up counts it.
      ASSERT_TRUE(sink_->wait_for_value("relay", relays[k].peer_id, kWait)) << k;
      ASSERT_TRUE(wait_until([&] {
        return stored_relays(store::RelayList::kInUse).size() == k + 1;
      })) << k;
    }
  }
  ASSERT_TRUE(wait_log("Inserted relay to relays collection: " + relays[6].p2p_address));
  // What the node did up to here, before the devnet's teardown: each connection the teardown
  // closes tops the node up again, which rightly dials relay 6 then, and the loop's end leaves
  // the last top-ups no channel to send on.
  const auto connected = sink_->values_of("relay");
  const std::string log = log_text();
  for (std::size_t k = 0; k <= 5; ++k) {
    EXPECT_NE(std::ranges::find(connected, relays[k].peer_id), connected.end()) << k;
  }
  EXPECT_EQ(std::ranges::find(connected, relays[6].peer_id), connected.end());
  EXPECT_EQ(count_in(log, "Dialing address: " + relays[7].p2p_address), 1U);
  EXPECT_EQ(count_in(log, "Dialing address: " + relays[6].p2p_address), 0U);
  EXPECT_EQ(count_in(log, "Error sending SwarmDialing command"), 0U);
}

}  // namespace
}  // namespace node_testing
