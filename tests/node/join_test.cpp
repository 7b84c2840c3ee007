// A node that joins a network with a chain while another validator keeps making blocks, with the
// node program's own operations, the devnet's real dump and the real restore tool: the handshake
// blocks stored, the dump restored, the blocks gossiped during the bootstrap held and synced in
// order, SyncingBlocks handled, and in the end the same chain as the relay.
//
// Where the gossip lands against the bootstrap is made certain, not left to timing: the node's
// gossip handler reports every message it handled, and one step of the join (the handshake sync,
// or the SyncingBlocks command) is put off until the blocks were handled.

#include "src/chain/testing/chain.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/network/node_operations.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/wallet/key_pair.hpp"
#include "tests/node/node_fixture.hpp"
#include "tools/devnet/tests/peer_client.hpp"

namespace node_testing {
namespace {

constexpr std::string_view kGossipHandled = "gossip handled";

// Which step of the join waits for the gossiped blocks.
enum class HeldUntilGossip {
  kSyncingBlocks,  // the dump is made before the blocks: they are newer than it
  kHandshakeSync,  // the dump is made after them: it holds them already
};

// Runs `then` once the gossip handler has handled `count` messages.
boost::asio::awaitable<void> after_gossip(runtime::Offload offload,
                                          std::shared_ptr<base::testing::RecordingSink> sink,
                                          std::size_t count, std::function<void()> then) {
  auto wait = [&] {
    return sink->wait_for_count("recorded", std::string(kGossipHandled), count, kWait);
  };
  if (co_await offload.run(wait)) {
    then();
  }
}

// The node program's operations, the gossip handler reporting each message, and `held` put off
// until `count` messages were handled.
class HeldJoin : public node::testing::ChainOperationsWrapper {
 public:
  HeldJoin(HeldUntilGossip held, std::size_t count,
           std::shared_ptr<base::testing::RecordingSink> sink)
      : ChainOperationsWrapper(std::make_unique<node::NodeOperations>()),
        held_(held),
        count_(count),
        sink_(std::move(sink)) {}

  node::Awaitable<std::expected<void, node::Fault>> handle_gossip_message(
      node::LoopState& state, node::SyncState& sync, node::GossipInput message) const override {
    auto handled =
        co_await ChainOperationsWrapper::handle_gossip_message(state, sync, std::move(message));
    state.in.sink->emit_text("recorded", std::string(kGossipHandled));
    co_return handled;
  }

  void spawn_handshake_sync(node::LoopState& state, node::HandshakeSync reply) const override {
    if (held_ != HeldUntilGossip::kHandshakeSync) {
      ChainOperationsWrapper::spawn_handshake_sync(state, std::move(reply));
      return;
    }
    auto then = [this, &state, reply = std::move(reply)] {
      ChainOperationsWrapper::spawn_handshake_sync(state, reply);
    };
    runtime::spawn(state.executor, after_gossip(state.in.offload, sink_, count_, then));
  }

  node::Awaitable<node::Flow> handle_chain_command(node::LoopState& state,
                                                   node::NodeCommand command) const override {
    if (held_ != HeldUntilGossip::kSyncingBlocks ||
        !std::holds_alternative<node::SyncingBlocks>(command) || !put_off_) {
      return ChainOperationsWrapper::handle_chain_command(state, std::move(command));
    }
    put_off_ = false;
    auto then = [commands = state.commands, command]() mutable { (void)commands.send(command); };
    runtime::spawn(state.executor, after_gossip(state.in.offload, sink_, count_, then));
    return next_input();
  }

 private:
  static node::Awaitable<node::Flow> next_input() { co_return node::Flow::kNext; }

  HeldUntilGossip held_;
  std::size_t count_;
  std::shared_ptr<base::testing::RecordingSink> sink_;
  // Only the first SyncingBlocks waits; the loop's strand runs the commands one at a time.
  mutable bool put_off_ = true;
};

class JoiningNode : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    const wallet::GeneratedPair own = wallet::generate_keypair();
    seed_phrase_ = own.phrase;
    wallet_key_.key = own.public_key;
    const wallet::GeneratedPair maker = wallet::generate_keypair();
    other_.emplace(network_);
    producer_.emplace(
        chain::Producer{records::WalletAddress{maker.public_key}, other_->peer(), maker.phrase});
  }

  void TearDown() override {
    other_.reset();
    NodeTest::TearDown();
  }

  // The next block of the other validator's chain.
  records::Block next_block() {
    std::vector<records::Block> last;
    if (!chain_.empty()) last.push_back(chain_.back());
    const chain::Clock clock = [] { return std::chrono::system_clock::now(); };
    chain_.push_back(
        chain::testing::next_block(last, *producer_, producer_->wallet, relay_peer_, clock));
    return chain_.back();
  }

  // A devnet whose relay has the first `length` blocks and serves their dump; the other
  // validator is connected to it and announced, so the joining node is not alone.
  void start_network(std::size_t length, devnet::DevnetOptions options = {}) {
    for (std::size_t i = 0; i < length; ++i) next_block();
    options.relays[0].chain = chain_;
    options.service.dump_database_uri = store::database_uri();
    start_devnet(std::move(options));
    const auto relay = other_->dial(devnet_->relay(0).p2p_address);
    records::VSync announced;
    announced.peerid = other_->peer();
    announced.wallet = producer_->wallet;
    other_->ask(relay, records::NodeRequest{announced});
  }

  // The node program's operations, the gossip handler reporting each message, and `held` put
  // off until `count` messages were handled.
  void join_with(HeldUntilGossip held, std::size_t count) {
    operations_ = std::make_unique<HeldJoin>(held, count, sink_);
    start_node();
  }

  void publish_next_block() {
    records::BlockMessage message{next_block(), other_->peer()};
    ASSERT_TRUE(other_->publish(records::GossipMessage{message}));
  }

  bool relay_appended(std::int64_t number) {
    return devnet_->events()
        .wait_for(
            [number](const devnet::Event& event) {
              return event.kind == devnet::EventKind::kBlockAppended && event.number == number;
            },
            kWait)
        .has_value();
  }

  // The node's "Blocks" holds exactly the relay's chain, each block once.
  void expect_the_relays_chain() {
    const auto relay_chain = devnet_->chain(0);
    EXPECT_EQ(relay_chain, chain_);
    auto db = store::connect_database_at(store::database_uri(), settings_.database_name);
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(*store::testing::count_blocks(*db), static_cast<std::int64_t>(relay_chain.size()));
    for (const auto& block : relay_chain) {
      EXPECT_EQ(*store::testing::count_blocks_with_number_and_hash(*db, block.header.number,
                                                                   block.header.hash),
                1)
          << "block " << block.header.number;
    }
  }

  // After the sync the other validator's next block is taken by gossip, and with it the node
  // announces itself to the relay.
  void take_the_next_block_and_announce() {
    const std::size_t from = devnet_->events().size();
    publish_next_block();
    ASSERT_TRUE(relay_appended(static_cast<std::int64_t>(chain_.size())));
    ASSERT_TRUE(sink_->wait_for_value("block", std::to_string(chain_.size()), kWait));
    ASSERT_TRUE(wait_status("Syncing Completed"));
    const std::string own = sink_->values_of("peerid").at(0);
    EXPECT_TRUE(devnet_->events().wait_for(
        [&own](const devnet::Event& event) {
          return event.kind == devnet::EventKind::kSyncMessage && event.detail == own;
        },
        kWait, from));
  }

  std::optional<devnet::testing::PeerClient> other_;
  std::optional<chain::Producer> producer_;
  records::PeerId relay_peer_ = records::testing::random_peer_id();
  std::vector<records::Block> chain_;
};

std::vector<std::string> sync_statuses(const std::vector<std::string>& statuses) {
  std::vector<std::string> picked;
  for (const auto& status : statuses) {
    if (status == "Syncing blocks\u2026" || status == "Sorting Blocks..." ||
        status == "Blocks Sorted" || status == "pull validators..." ||
        status == "Blockchain inserted to mongodb successfully.") {
      picked.push_back(status);
    }
  }
  return picked;
}

TEST_F(JoiningNode, BlocksNewerThanTheDumpAreHeldAndSyncedInOrder) {
  start_network(3);
  join_with(HeldUntilGossip::kSyncingBlocks, 2);
  // The dump is made when it is downloaded: from here on the relay's new blocks are not in it.
  ASSERT_TRUE(wait_status("Blockchain downloaded."));
  publish_next_block();
  publish_next_block();
  ASSERT_TRUE(relay_appended(5));
  ASSERT_TRUE(wait_status("pull validators..."));
  EXPECT_EQ(sync_statuses(statuses()),
            (std::vector<std::string>{"Blockchain inserted to mongodb successfully.",
                                      "Syncing blocks\u2026", "Sorting Blocks...", "Blocks Sorted",
                                      "pull validators..."}));
  EXPECT_EQ(sink_->values_of("turn"), (std::vector<std::string>{"false", "false"}));
  expect_the_relays_chain();

  take_the_next_block_and_announce();
  expect_the_relays_chain();
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(exit_code_, -1) << log_text();
}

TEST_F(JoiningNode, BlocksTheDumpHoldsAlreadyAreNotSyncedAgain) {
  start_network(3);
  join_with(HeldUntilGossip::kHandshakeSync, 2);
  ASSERT_TRUE(devnet_->events().wait_for(
      [](const devnet::Event& event) {
        return event.kind == devnet::EventKind::kHandshakeAnswered && event.detail == "ok";
      },
      kWait));
  publish_next_block();
  publish_next_block();
  ASSERT_TRUE(relay_appended(5));
  ASSERT_TRUE(wait_status("pull validators..."));
  EXPECT_EQ(exit_code_, -1) << log_text();
  expect_the_relays_chain();

  take_the_next_block_and_announce();
  expect_the_relays_chain();
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(exit_code_, -1) << log_text();
}

TEST_F(JoiningNode, ADumpThatCannotBeRestoredEndsTheProcessWithTheHandshakeBlocksStored) {
  // The service cannot make its dump and answers HTTP 500: the download fails with the status
  // and the service's reason.
  devnet::DevnetOptions options;
  options.service.dump_program = "no-such-dump-tool";
  start_network(3, std::move(options));
  join_with(HeldUntilGossip::kSyncingBlocks, 0);
  ASSERT_TRUE(sink_->wait_for_value("recorded", "exit 1", kWait));
  EXPECT_NE(log_text().find("Syncing error: Failed to download blockchain: The service answered "
                            "HTTP 500: dump: host: cannot start no-such-dump-tool"),
            std::string::npos)
      << log_text();
  const auto seen = statuses();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "Syncing blocks\u2026"), 0);  // no SyncingBlocks
  EXPECT_TRUE(sink_->values_of("turn").empty());
  auto db = store::connect_database_at(store::database_uri(), settings_.database_name);
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(*store::testing::count_blocks(*db), 3);
}

// The relay goes while the node's handshake sync is fetching the dump. The run returns only once
// the sync has ended, and the sync, whose run is over, ends quietly: the process goes on, and
// the network task reports the loss after the last of the run's work.
TEST_F(JoiningNode, ARunThatEndsDuringItsHandshakeSyncWaitsForItAndTheProcessGoesOn) {
  const std::string lost(node::texts::kConnectionLost);
  devnet::DevnetOptions options;
  options.service.before_dump = [sink = sink_, lost] {
    sink->emit_text("recorded", "dump asked");
    (void)sink->wait_for_value("error", lost, kWait);
  };
  start_network(3, std::move(options));
  operations_ = std::make_unique<node::NodeOperations>();
  start_node();
  ASSERT_TRUE(sink_->wait_for_value("recorded", "dump asked", kWait));
  devnet_->stop_relay(0);
  ASSERT_TRUE(node_ended());

  const auto seen = sink_->events();
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& event) {
    return event.name == "status" && event.payload.value == "Blockchain downloaded.";
  })) << "the network task returned before the sync had its dump";
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().name, "error");
  EXPECT_EQ(seen.back().payload.value, lost);
  EXPECT_EQ(errors(), (std::vector<std::string>{lost, lost}));
  EXPECT_EQ(exit_code_, -1) << log_text();
  EXPECT_EQ(log_text().find("Failed to send SyncingBlocks command"), std::string::npos);
}

}  // namespace
}  // namespace node_testing
