// The node's own block as block making takes it out of the mempool: a block of padded
// transactions still fits in one gossip message.
#include "src/node/blocks/block_publish.hpp"

#include <gtest/gtest.h>

#include "platform/p2p/gossipsub/config.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "src/chain/block_validation.hpp"
#include "src/node/loop/testing/loop_test.hpp"
#include "src/records/message_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace node {
namespace {

class OwnBlock : public testing::LoopTest {
 protected:
  OwnBlock() : LoopTest("mvtest_own_block_") {}

  void SetUp() override {
    LoopTest::SetUp();
    identity_.wallet_key = records::WalletAddress{own_.public_key};
    identity_.wallet_address = wallet::wallet_address(own_.public_key);
    identity_.seed_phrase = SeedPhrase(own_.phrase);
    state_->current_relay =
        records::Relay{records::testing::random_peer_id(), identity_.wallet_address, "/ip4/1"};
  }

  // The bytes the gossip layer frames for `data` published by this node: its peer id, an
  // 8-byte sequence number, the topic, a signature and its public key.
  std::size_t gossip_frame(const std::string& data) const {
    p2p::gossipsub::Message message{
        identity_.local_peer.bytes(),    p2p::gossipsub::Bytes(data.begin(), data.end()),
        p2p::gossipsub::Bytes(8, 0xff),  "Validators",
        p2p::gossipsub::Bytes(64, 0xff), p2p::gossipsub::Bytes(36, 0xff)};
    return p2p::gossipsub::framed_size(p2p::gossipsub::Rpc{{}, {message}, std::nullopt});
  }

  wallet::GeneratedPair own_ = wallet::generate_keypair();
  SyncState sync_ = node::new_sync_state();
};

// A hundred zero transfers of an empty wallet, each with a 300-character `date` (which neither
// its hash nor its signature covers): together past the gossip limit. Block making takes those
// that fit; the others stay pending, and the block's message is under the limit.
TEST_F(OwnBlock, BlockMakingTakesNoMoreThanOneGossipMessageHolds) {
  const wallet::GeneratedPair empty = wallet::generate_keypair();
  const records::WalletAddress empty_key{empty.public_key};
  for (std::size_t i = 0; i < chain::kMaxBlockTransactions; ++i) {
    records::Transaction padded = *wallet::build_transaction(
        empty.phrase, empty_key, wallet::wallet_address(empty.public_key), identity_.wallet_key,
        *decimal::parse("0"), *decimal::parse("0"), std::string(300, '7'));
    state_->cells->mempool.insert(padded.hash, padded);
  }
  std::vector<records::Transaction> taken = take_block_transactions(*state_->cells);
  ASSERT_LT(taken.size(), chain::kMaxBlockTransactions);
  EXPECT_GT(taken.size(), chain::kMaxBlockTransactions / 2);
  EXPECT_EQ(state_->cells->mempool.size(), chain::kMaxBlockTransactions - taken.size());

  const std::size_t count = taken.size();
  auto block =
      runtime::testing::run_blocking(pool_, generate_own_block(*state_, sync_, std::move(taken)));
  ASSERT_TRUE(block.has_value()) << block.error();
  EXPECT_EQ(block->body.transactions.size(), count);
  const std::string message = records::encode_gossip_message(
      records::GossipMessage{records::BlockMessage{*block, records::testing::random_peer_id()}});
  EXPECT_LE(gossip_frame(message), p2p::gossipsub::Config{}.max_transmit_size);
}

}  // namespace
}  // namespace node
