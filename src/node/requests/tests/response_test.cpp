// The reply branch, called as the loop calls it: a relay's answer about a validator stores it,
// and a block that waited for that answer is handled again, as it came.

#include "src/node/requests/response.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/runtime/tests/run_blocking.hpp"
#include "src/node/loop/testing/loop_test.hpp"
#include "src/records/message_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/validators.hpp"
#include "src/wallet/key_pair.hpp"

namespace node {
namespace {

using records::testing::random_peer_id;

// Records each gossip message handed to the gossip handler.
class GossipRecorder : public testing::ChainOperationsNotReached {
 public:
  Awaitable<std::expected<void, Fault>> handle_gossip_message(LoopState&, SyncState&,
                                                              GossipInput message) const override {
    std::lock_guard lock(mutex_);
    handled_.push_back(std::move(message));
    co_return std::expected<void, Fault>{};
  }
  std::vector<GossipInput> handled() const {
    std::lock_guard lock(mutex_);
    return handled_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<GossipInput> handled_;
};

class Replies : public testing::LoopTest {
 protected:
  Replies() : LoopTest("mvtest_replies_") {}
  const ChainOperations& chain_operations() const override { return recorder_; }

  Flow answer(const std::optional<records::PeerId>& known) {
    std::optional<records::Validator> validator;
    if (known) {
      validator.emplace();
      validator->peerid = *known;
      validator->wallet = records::WalletAddress{wallet::generate_keypair().public_key};
    }
    const p2p::request_response::Response response{
        random_peer_id().bytes(), 1, records::encode_validator_res({validator, "ok"})};
    return runtime::testing::run_blocking(pool_, on_response(*state_, response));
  }

  GossipRecorder recorder_;
};

TEST_F(Replies, ABlockThatWaitedForItsValidatorIsHandledAgainOnceTheRelayNamesIt) {
  const records::PeerId producer = random_peer_id();
  records::BlockMessage waited;
  waited.block.header.number = 7;
  waited.block.header.validator = producer;
  waited.next_leader = producer;
  state_->sync->awaiting_validator = AwaitedBlock{waited, producer};

  // An answer about another validator, and one that names none, leave the block waiting.
  EXPECT_EQ(answer(random_peer_id()), Flow::kNext);
  EXPECT_EQ(answer(std::nullopt), Flow::kNext);
  EXPECT_TRUE(recorder_.handled().empty());
  ASSERT_TRUE(state_->sync->awaiting_validator.has_value());

  EXPECT_EQ(answer(producer), Flow::kNext);
  EXPECT_TRUE(*store::holds_validator(*db_, producer));
  EXPECT_FALSE(state_->sync->awaiting_validator.has_value());
  const auto handled = recorder_.handled();
  ASSERT_EQ(handled.size(), 1U);
  EXPECT_EQ(handled[0].author, producer);
  const std::string data(handled[0].data.begin(), handled[0].data.end());
  const auto decoded = records::decode_gossip_message(data);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::get<records::BlockMessage>(decoded->value), waited);
}

}  // namespace
}  // namespace node
