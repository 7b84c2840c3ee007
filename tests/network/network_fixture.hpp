#pragma once
// For the network scenarios: headless nodes as child processes of the test (the program
// `marrowvale-node`, each with a working folder of its own for its log file, a database
// "mvtest_net_..." of its own and a wallet from a fixed seed phrase), a devnet in the test's own
// process, a transaction source that submits signed transactions through the devnet's web
// service as a wallet would, and the checks that read every node's chain.
//
// A node's events are read from its standard output (the program prints one a line) into a
// recording sink, so a scenario waits for a node's events as the node suites do. Every wait is
// bounded; nothing sleeps.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/events/testing/recording_sink.hpp"
#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "tools/devnet/devnet.hpp"

namespace network_testing {

// A name no other test of the machine uses: `prefix` and random digits.
std::string unique_name(std::string_view prefix);

struct NodeSpec {
  std::string seed_phrase;
  std::string service_url;
  std::string database_name;
  std::filesystem::path folder;  // made by the node's start; its log file is there
  // How long one second of the node's timers lasts.
  std::chrono::milliseconds timer_second{50};
  // The node's database server; empty: the suites' (store::database_uri()).
  std::string database_uri{};
};

// One node program. The destructor ends it (SIGKILL when it does not end on SIGTERM) and drops
// its database.
class NodeProcess {
 public:
  static std::unique_ptr<NodeProcess> start(NodeSpec spec);
  ~NodeProcess();
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  // Ends the program at once, as a machine that goes away.
  void kill();
  // Asks it to end (SIGTERM) and waits, at most `limit`, then kills it.
  void stop(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True once the program ended (its output closed).
  bool ended() const;
  // The exit status once it has ended.
  std::optional<int> exit_status();

  const events::testing::RecordingSink& events() const { return *sink_; }
  // The peer id the node announced (event `peerid`), waiting at most `limit` for it.
  std::string peer_id(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  const std::string& wallet() const { return wallet_; }
  const NodeSpec& spec() const { return spec_; }
  // The server its database is on.
  std::string database_uri() const;
  // The node's "Blocks", oldest first (by number), as stored now.
  std::vector<records::Block> blocks() const;
  std::vector<records::Validator> validators() const;
  std::string log_text() const;
  // Waits until the log file holds `text`, at most `limit`, or until the node has ended (the
  // node writes no event for what it only logs, such as a refused peer message).
  bool wait_for_log(std::string_view text, std::chrono::milliseconds limit) const;
  // The node's standard error (its library failures, sanitizer reports).
  std::string error_text() const;

 private:
  explicit NodeProcess(NodeSpec spec);
  void read_output(int fd);

  NodeSpec spec_;
  std::string wallet_;
  int pid_ = -1;
  std::optional<int> status_;
  std::shared_ptr<events::testing::RecordingSink> sink_ =
      std::make_shared<events::testing::RecordingSink>();
  std::thread reader_;
};

// The highest block number `node` has announced (event `block`); 0 before any.
std::int64_t newest_block(const NodeProcess& node);

// Submits signed transactions through the web service's "/jrpc/trx", each from `from` (a
// phrase and its wallet) to `to`, as the wallet's send form does.
class TransactionSource {
 public:
  TransactionSource(std::string service_url, std::string phrase);
  // Builds, signs and submits one transaction of `value`; its hash, or the failure's text.
  std::expected<std::string, std::string> send(const std::string& to, const std::string& value);
  // The hashes of every transaction the service took, in the order sent.
  const std::vector<std::string>& sent() const { return sent_; }

 private:
  std::string service_url_;
  std::string phrase_;
  records::WalletAddress key_;
  std::vector<std::string> sent_;
};

// A devnet and the nodes of one scenario.
class NetworkTest : public ::testing::Test {
 protected:
  static constexpr auto kWait = std::chrono::seconds(60);

  void TearDown() override;

  void start_devnet(std::size_t relays);
  // Starts node `index` (its fixed phrase) against the devnet, its database on the server at
  // `database_uri` (empty: the suites' server); returns it.
  NodeProcess& start_node(std::size_t index, std::string database_uri = {});
  // Node 1 makes the first block; nodes 2..count join one by one, each counted in once the
  // relay has its announcement (a joining node announces itself after the first block it sees).
  void start_network(std::size_t count);
  // Starts node `index` (as start_node) and drives blocks until the relay has its announcement.
  void join(std::size_t index, std::string database_uri = {});

  // Waits until every running node stores at least `count` blocks; false after `limit`.
  bool wait_for_blocks(std::int64_t count, std::chrono::milliseconds limit);
  // Waits until every running node stores the newest block any of them has announced, once no
  // further block comes; false after `limit`.
  bool wait_for_same_chain(std::chrono::milliseconds limit);
  // Sends transactions (2 at a time, waiting for one new block on `watch` after each pair)
  // until `watch` stores `count` blocks; false after `limit`.
  bool drive_blocks(NodeProcess& watch, std::int64_t count, std::chrono::milliseconds limit);

  // The checks every scenario ends with, over the running nodes: each chain is whole (numbers
  // 1..n, each block naming the one before it, no number and no `previous` twice), every node
  // holds the same chain up to the shortest, and (when `producers` is not 0) that many
  // validators made its blocks.
  void expect_one_chain(std::size_t producers);
  // Each block's producer is the one the waiting rule picks: the validator whose last block is
  // the oldest, among those that made one before and have not left (`left`: peer id and the
  // number of the last block before which it went). A validator's first block is not checked:
  // it stands at `waiting` 0 from the moment each node registered it, which no chain shows. And
  // `producers` validators made blocks.
  void expect_waiting_rule(std::size_t producers,
                           const std::map<std::string, std::int64_t>& left = {});
  // Every running node holds the same "validators": the same peer ids with the same `waiting`,
  // so each chooses a leader from what the others choose from.
  void expect_same_validators();
  // The relays' balances equal the sums over the chain of `node` for every node's wallet.
  void expect_balances_match(const NodeProcess& node);

  std::vector<NodeProcess*> running_nodes() const;

  // How long one second of the timers lasts for the nodes start_node starts.
  std::chrono::milliseconds timer_second_ = NodeSpec{}.timer_second;
  std::optional<devnet::Devnet> devnet_;
  std::vector<std::unique_ptr<NodeProcess>> nodes_;
  std::optional<TransactionSource> transactions_;
};

// The fixed seed phrases of the scenarios' wallets; index 0 is the transaction source's.
const std::vector<std::string>& fixed_phrases();

}  // namespace network_testing
