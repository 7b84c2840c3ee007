#pragma once
// For suites that call the loop's branches and operations as the loop does, without the loop:
// one run's LoopState over a built host and a database of the suite's own
// ("<prefix><random>"), with the four channels' receivers kept for the test to read.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/node/loop/loop_state.hpp"
#include "src/node/network/node_operations.hpp"
#include "src/node/peer/peer_host.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/db.hpp"

namespace node::testing {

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
                   operations_, [this](int code) { exit_code_ = code; }},
        commands, mempool, balance, outnodes);
    state_->executor = pool_.executor();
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
  NodeOperations operations_;
  std::unique_ptr<LoopState> state_;
  std::optional<runtime::Receiver<NodeCommand>> commands_rx_;
  std::optional<runtime::Receiver<MempoolUpdate>> mempool_rx_;
  std::optional<runtime::Receiver<BalanceUpdate>> balance_rx_;
  int exit_code_ = -1;  // the code the run asked the process to end with; -1 while it has not

 private:
  std::string db_prefix_;
};

}  // namespace node::testing
