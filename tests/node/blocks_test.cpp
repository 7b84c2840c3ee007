// The node's own blocks, made for real against a devnet and the development database: the first
// node of a network makes block 1, the relay takes it into its chain, and the node chooses
// itself as the next leader.

#include "src/store/blocks.hpp"

#include "platform/crypto/ed25519.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/node/blocks/block_publish.hpp"
#include "src/node/network/node_operations.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/wallet/key_pair.hpp"
#include "tests/node/node_fixture.hpp"

namespace node_testing {
namespace {

// The node's own block making and publishing; the rest recorded.
class OwnBlockMaking : public RecordingOperations {
 public:
  using RecordingOperations::RecordingOperations;

  node::Awaitable<std::expected<records::Block, std::string>> generate_block(
      node::LoopState& state, node::SyncState& sync,
      std::vector<records::Transaction> transactions) const override {
    return node::generate_own_block(state, sync, std::move(transactions));
  }
  node::Awaitable<std::expected<void, std::string>> publish_block(
      node::LoopState& state, records::Block block) const override {
    return node::publish_block(state, std::move(block));
  }
};

class OwnBlocks : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    use_generated_wallet();
    operations_ = std::make_unique<OwnBlockMaking>(recorded_);
  }
};

TEST_F(OwnBlocks, TheFirstNodeMakesTheFirstBlockAndTheRelayKeepsIt) {
  start_devnet();
  start_node();
  auto& relay_events = devnet_->events();
  const auto appended =
      relay_events.wait_for(devnet::of_kind(devnet::EventKind::kBlockAppended), kWait);
  ASSERT_TRUE(appended.has_value());
  EXPECT_EQ(appended->number, 1);
  ASSERT_TRUE(wait_status("Block Received"));

  const auto chain = devnet_->chain(0);
  ASSERT_EQ(chain.size(), 1u);
  const records::Block& block = chain[0];
  EXPECT_EQ(block.header.previous, "This Is The Genesis Block");
  EXPECT_EQ(block.header.hash, records::block_hash(block.body));
  EXPECT_TRUE(crypto::ed25519_verify(wallet_key_.key, crypto::bytes_of(block.header.hash),
                                     block.header.signature.signatgure.bytes));
  EXPECT_EQ(block.header.relay.to_text(), devnet_->relay(0).peer_id);
  EXPECT_EQ(block.body.coinbase.data.reward.data.to, wallet_key_);

  // No validator is registered yet, so the node is its own next leader and its turn is on.
  const std::string own = sink_->values_of("peerid").at(0);
  EXPECT_EQ(sink_->values_of("leader"), std::vector<std::string>{own});
  EXPECT_EQ(sink_->values_of("turn"), std::vector<std::string>{"true"});
  EXPECT_EQ(sink_->values_of("block"), std::vector<std::string>{"1"});
  EXPECT_TRUE(errors().empty());
}

// A node joining a relay that already has a chain: the handshake blocks stored, the relay's dump
// downloaded and restored with the real tools, and then, alone on the network, its own block on
// top of the relay's chain.
TEST_F(OwnBlocks, AJoiningNodeRestoresTheChainAndMakesTheNextBlock) {
  const wallet::GeneratedPair other = wallet::generate_keypair();
  const chain::Producer elsewhere{records::WalletAddress{other.public_key},
                                  records::testing::random_peer_id(), other.phrase};
  const chain::Clock clock = [] { return std::chrono::system_clock::now(); };
  const auto chain = chain::testing::chain_of(3, elsewhere, elsewhere.wallet,
                                              records::testing::random_peer_id(), clock);
  devnet::DevnetOptions options;
  options.relays[0].chain = chain;
  options.service.dump_database_uri = store::database_uri();
  start_devnet(std::move(options));
  operations_ = std::make_unique<node::NodeOperations>();
  start_node();

  auto& relay_events = devnet_->events();
  const auto appended = relay_events.wait_for(
      [](const devnet::Event& event) {
        return event.kind == devnet::EventKind::kBlockAppended && event.number == 4;
      },
      kWait);
  ASSERT_TRUE(appended.has_value());
  const auto relay_chain = devnet_->chain(0);
  ASSERT_EQ(relay_chain.size(), 4u);
  EXPECT_EQ(relay_chain[3].header.previous, chain[2].header.hash);
  EXPECT_EQ(relay_chain[3].body.coinbase.data.reward.data.to, wallet_key_);

  // The node's own store holds the restored chain and its block.
  auto db = store::connect_database_at(store::database_uri(), settings_.database_name);
  ASSERT_TRUE(db.has_value());
  auto newest = store::newest_block(*db);
  ASSERT_TRUE(newest && *newest);
  EXPECT_EQ((*newest)->header.number, 4);
  EXPECT_EQ(*store::testing::count_blocks(*db), 4);
  EXPECT_TRUE(errors().empty());
}

}  // namespace
}  // namespace node_testing
