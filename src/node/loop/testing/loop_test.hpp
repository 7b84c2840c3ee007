#pragma once
// For suites that call the loop's branches and actions as the loop does, without the loop: one
// run's LoopState over a built host and a database of the suite's own ("<prefix><random>"),
// with the four channels' receivers kept for the test to read. No chain operation is reached
// from these calls, and one that is fails the suite.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/loop_state.hpp"
#include "src/node/peer/peer_host.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/db.hpp"

namespace node::testing {

// For suites that call a branch or an action directly, where no chain operation is reached:
// each operation fails the suite and reports failure to its caller.
class ChainOperationsNotReached : public ChainOperations {
 public:
  Awaitable<std::expected<records::Block, std::string>> generate_block(
      LoopState&, SyncState&, std::vector<records::Transaction>) const override {
    co_return std::unexpected(reached("generate_block"));
  }
  Awaitable<std::expected<void, std::string>> publish_block(LoopState&,
                                                            records::Block) const override {
    co_return std::unexpected(reached("publish_block"));
  }
  void spawn_handshake_sync(LoopState&, HandshakeSync) const override {
    reached("spawn_handshake_sync");
  }
  Awaitable<std::expected<void, Fault>> handle_gossip_message(LoopState&, SyncState&,
                                                              GossipInput) const override {
    co_return std::unexpected(Fault{Fault::Origin::kLocal, reached("handle_gossip_message"), {}});
  }
  Awaitable<Flow> handle_chain_command(LoopState&, NodeCommand) const override {
    reached("handle_chain_command");
    co_return Flow::kEnd;
  }
  void spawn_mempool_task(LoopState&, runtime::Receiver<MempoolUpdate>) const override {
    reached("spawn_mempool_task");
  }
  void spawn_outnode_task(LoopState&, runtime::Receiver<records::Outnode>) const override {
    reached("spawn_outnode_task");
  }

 private:
  static std::string reached(const char* operation) {
    ADD_FAILURE() << "the suite reached the chain operation " << operation;
    return std::string(operation) + " is not part of this suite";
  }
};

class LoopTest : public ::testing::Test {
 protected:
  explicit LoopTest(std::string db_prefix) : db_prefix_(std::move(db_prefix)) {}

  void SetUp() override {
    std::random_device random;
    auto db =
        store::connect_database_at(store::database_uri(), db_prefix_ + std::to_string(random()));
    ASSERT_TRUE(db.has_value());
    db_.emplace(std::move(*db));
    auto built = runtime::testing::run_blocking(pool_, node::build_host(pool_.executor()));
    ASSERT_TRUE(built.has_value());
    built_.emplace(std::move(*built));
    identity_.local_peer = built_->local_peer;
    auto [commands, command_rx] = runtime::make_channel<NodeCommand>();
    auto [mempool, mempool_rx] = runtime::make_channel<MempoolUpdate>();
    auto [balance, balance_rx] = runtime::make_channel<BalanceUpdate>();
    auto [outnodes, outnode_rx] = runtime::make_channel<records::Outnode>();
    commands_rx_.emplace(std::move(command_rx));
    mempool_rx_.emplace(std::move(mempool_rx));
    balance_rx_.emplace(std::move(balance_rx));
    state_ = std::make_unique<LoopState>(
        LoopInputs{*built_->host, built_->behaviour, sink_, *db_,
                   runtime::Offload(pool_.executor()), settings_, identity_, stop_reason_, failed_,
                   chain_operations(), [this](int code) { exit_code_ = code; }},
        commands, mempool, balance, outnodes);
    state_->executor = pool_.executor();
  }
  // The operations the run is lent: by default none may be reached; a suite's own double
  // (living as long as the fixture) in its place.
  virtual const ChainOperations& chain_operations() const { return operations_; }
  // Holds the run's clock at now_, so that a deadline is exactly as far away as a test puts it.
  void hold_clock() {
    state_->cells->set_clock([this] { return now_; });
  }
  // How many mempool updates the run has sent since the last call.
  std::size_t mempool_updates() {
    std::size_t count = 0;
    while (mempool_rx_->try_recv()) {
      ++count;
    }
    return count;
  }

  void TearDown() override {
    state_.reset();
    if (built_) {
      runtime::testing::run_blocking(pool_, built_->host->stop());
    }
    if (db_) {
      (void)db_->drop();
    }
  }

  runtime::ThreadPool pool_{2};
  std::optional<mongo::Database> db_;
  std::optional<BuiltHost> built_;
  std::shared_ptr<base::testing::RecordingSink> sink_ =
      std::make_shared<base::testing::RecordingSink>();
  base::Settings settings_;
  // The loop reads it by reference: a suite may fill in the wallet after SetUp.
  NodeIdentity identity_{records::testing::random_peer_id(), {}, "", SeedPhrase("")};
  std::vector<std::string> failed_;
  StopReason stop_reason_;
  ChainOperationsNotReached operations_;
  std::unique_ptr<LoopState> state_;
  std::optional<runtime::Receiver<NodeCommand>> commands_rx_;
  std::optional<runtime::Receiver<MempoolUpdate>> mempool_rx_;
  std::optional<runtime::Receiver<BalanceUpdate>> balance_rx_;
  int exit_code_ = -1;  // the code the run asked the process to end with; -1 while it has not
  // The run's time while hold_clock() holds it.
  const std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();

 private:
  std::string db_prefix_;
};

}  // namespace node::testing
