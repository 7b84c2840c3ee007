// The node's own blocks, made for real against a devnet and the development database: the first
// node of a network makes block 1, the relay takes it into its chain, and the node chooses
// itself as the next leader.

#include "marrowvale_keypair/key_pair.hpp"
#include "platform/crypto/ed25519.hpp"
#include "src/generator/block/operations.hpp"
#include "src/records/chain_json.hpp"
#include "tests/node/node_fixture.hpp"

namespace node_testing {
namespace {

class OwnBlocks : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    const keypair::GeneratedPair pair = keypair::generate_keypair();
    seed_phrase_ = pair.phrase;
    wallet_key_.key = pair.public_key;
    adjust_operations_ = generator::add_block_operations;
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

}  // namespace
}  // namespace node_testing
