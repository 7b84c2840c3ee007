#pragma once
// For the node's headless suites: a devnet, a database of the test's own, a working folder of
// its own (the log file lives in the current folder), and the node's network task running
// against them with a recording sink and recording chain operations. Every wait is bounded.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>

#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/node/loop/testing/test_operations.hpp"
#include "src/node/network/network_task.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/db.hpp"
#include "src/store/relays.hpp"
#include "src/wallet/key_pair.hpp"
#include "tools/devnet/devnet.hpp"

namespace node_testing {

inline constexpr auto kWait = std::chrono::seconds(30);

// What the chain operations were asked, and what a test sets before the node starts. The
// operations that start tasks and the publishing of a block emit "recorded" with their name, and
// an end of the process "recorded" with "exit " + its code, for tests to wait on.
struct RecordedOperations {
  std::mutex mutex;
  int generated = 0;
  int published = 0;
  std::vector<std::size_t> generated_sizes;
  std::string seed_phrase_seen;
  std::vector<node::HandshakeSync> syncs;
  std::vector<std::vector<std::uint8_t>> gossip;
  // Answers each gossip message in turn; beyond the list, success.
  std::vector<std::expected<void, node::Fault>> gossip_answers;
};

// Block making, publishing, the handshake sync and the gossip handler recorded; chain commands
// taken and dropped; no mempool or outnode reader.
class RecordingOperations : public node::ChainOperations {
 public:
  explicit RecordingOperations(std::shared_ptr<RecordedOperations> recorded)
      : recorded_(std::move(recorded)) {}

  node::Awaitable<std::expected<records::Block, std::string>> generate_block(
      node::LoopState& state, node::SyncState&,
      std::vector<records::Transaction> transactions) const override {
    std::lock_guard lock(recorded_->mutex);
    ++recorded_->generated;
    recorded_->generated_sizes.push_back(transactions.size());
    recorded_->seed_phrase_seen = state.in.identity.seed_phrase.reveal();
    records::Block made;
    co_return made;
  }
  node::Awaitable<std::expected<void, std::string>> publish_block(node::LoopState& state,
                                                                  records::Block) const override {
    {
      std::lock_guard lock(recorded_->mutex);
      ++recorded_->published;
    }
    state.in.sink->emit_text("recorded", "publish_block");
    co_return std::expected<void, std::string>{};
  }
  void spawn_handshake_sync(node::LoopState& state, node::HandshakeSync sync) const override {
    {
      std::lock_guard lock(recorded_->mutex);
      recorded_->syncs.push_back(std::move(sync));
    }
    state.in.sink->emit_text("recorded", "spawn_handshake_sync");
  }
  node::Awaitable<std::expected<void, node::Fault>> handle_gossip_message(
      node::LoopState&, node::SyncState&, node::GossipInput message) const override {
    std::lock_guard lock(recorded_->mutex);
    recorded_->gossip.push_back(std::move(message.data));
    const std::size_t index = recorded_->gossip.size() - 1;
    if (index < recorded_->gossip_answers.size()) {
      co_return recorded_->gossip_answers[index];
    }
    co_return std::expected<void, node::Fault>{};
  }
  node::Awaitable<node::Flow> handle_chain_command(node::LoopState&,
                                                   node::NodeCommand) const override {
    co_return node::Flow::kNext;
  }
  void spawn_mempool_task(node::LoopState& state,
                          runtime::Receiver<node::MempoolUpdate> updates) const override {
    node::testing::keep_receiver_until_run_ends(state, std::move(updates));
  }
  void spawn_outnode_task(node::LoopState& state,
                          runtime::Receiver<records::Outnode> outnodes) const override {
    node::testing::keep_receiver_until_run_ends(state, std::move(outnodes));
  }

 private:
  std::shared_ptr<RecordedOperations> recorded_;
};

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    const std::string unique = std::to_string(random()) + std::to_string(random());
    db_name_ = "mvtest_node_" + unique;
    folder_ = std::filesystem::temp_directory_path() / ("mvtest_node_" + unique);
    std::filesystem::create_directories(folder_);
    previous_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    for (auto& byte : wallet_key_.key) {
      byte = static_cast<std::uint8_t>(random());
    }
    settings_.working_folder = folder_;
    settings_.probe_host = "localhost";
    settings_.database_uri = store::database_uri();
    settings_.database_name = db_name_;
    settings_.balance_timeout = std::chrono::milliseconds(2'000);
    settings_.restart_pause = std::chrono::milliseconds(0);
    settings_.restart_pause_max = std::chrono::milliseconds(0);
  }

  void TearDown() override {
    if (HasFailure()) {
      for (const auto& event : sink_->events()) {
        std::cerr << "event " << event.name << " " << event.payload.value << "\n";
      }
    }
    // Without its network the node ends by itself: its relay closes, or its next relay list
    // cannot be had.
    devnet_.reset();
    if (node_) {
      EXPECT_TRUE(node_ended()) << "the node did not end without its network";
    }
    if (auto db = store::connect_database_at(store::database_uri(), db_name_)) {
      (void)db->drop();
    }
    std::filesystem::current_path(previous_folder_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void start_devnet(devnet::DevnetOptions options = {}) {
    auto started = devnet::Devnet::start(std::move(options));
    ASSERT_TRUE(started.has_value()) << started.error();
    devnet_.emplace(std::move(*started));
    settings_.service_url = devnet_->service_url();
  }

  void start_node() {
    node::NodeServices services{sink_,
                                settings_,
                                network_.executor(),
                                runtime::Offload(blocking_.executor()),
                                operations_,
                                [this](int code) {
                                  exit_code_ = code;
                                  sink_->emit_text("recorded", "exit " + std::to_string(code));
                                },
                                {}};
    auto done = std::make_shared<std::promise<void>>();
    ended_ = done->get_future().share();
    node_ = runtime::spawn(
        network_.executor(),
        [](node::NodeServices node, std::string words, std::string address,
           std::shared_ptr<std::promise<void>> finished) -> boost::asio::awaitable<void> {
          co_await node::run_network(std::move(node), node::SeedPhrase(std::move(words)),
                                     std::move(address));
          finished->set_value();
        }(std::move(services), seed_phrase_, wallet_address(), done));
  }

  // Waits until the network task has returned.
  bool node_ended() { return ended_.wait_for(kWait) == std::future_status::ready; }

  std::string wallet_address() const { return records::wallet_address_text(wallet_key_); }

  // A wallet whose phrase signs for real, for suites whose node makes or sends what others
  // check (the default key is random bytes that the phrase does not give).
  void use_generated_wallet() {
    const wallet::GeneratedPair pair = wallet::generate_keypair();
    seed_phrase_ = pair.phrase;
    wallet_key_.key = pair.public_key;
  }

  std::vector<std::string> statuses() const { return sink_->values_of("status"); }
  std::vector<std::string> errors() const { return sink_->values_of("error"); }
  bool wait_status(const std::string& text) { return sink_->wait_for_value("status", text, kWait); }

  std::string log_text() const {
    std::ifstream file("marrowvale.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::vector<records::Relay> stored_relays(store::RelayList list) const {
    auto db = store::connect_database_at(store::database_uri(), db_name_);
    auto relays = store::find_relays(*db, list);
    return relays ? *relays : std::vector<records::Relay>{};
  }

  runtime::ThreadPool network_{3};
  runtime::ThreadPool blocking_{3};
  std::shared_ptr<base::testing::RecordingSink> sink_ =
      std::make_shared<base::testing::RecordingSink>();
  std::shared_ptr<RecordedOperations> recorded_ = std::make_shared<RecordedOperations>();
  // What the node runs: every operation recorded, unless a suite puts others in place before the
  // node starts.
  std::shared_ptr<const node::ChainOperations> operations_ =
      std::make_shared<RecordingOperations>(recorded_);
  std::atomic<int> exit_code_{-1};
  base::Settings settings_;
  std::optional<devnet::Devnet> devnet_;
  std::optional<runtime::TaskHandle> node_;
  std::shared_future<void> ended_;
  records::WalletAddress wallet_key_;
  std::string seed_phrase_ =
      "vessel quarry lantern orbit mosaic tundra falcon ember saddle wrist canyon jungle";

 private:
  std::string db_name_;
  std::filesystem::path folder_;
  std::filesystem::path previous_folder_;
};

}  // namespace node_testing
