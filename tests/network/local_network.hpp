#pragma once
// A devnet in the caller's process and the node programs of one network on this machine: its
// start (node 1 makes the first block, the others join one by one), the waits on every node's
// chain and the transactions that make nodes produce blocks. Shared by the network scenarios
// (whose fixture turns each failure into a test failure) and the network benchmark; failures
// are values here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/network/node_process.hpp"
#include "tests/network/transaction_source.hpp"
#include "tools/devnet/devnet.hpp"

namespace network_testing {

// The fixed seed phrases of the nodes' wallets (nodes 1 to 10); index 0 is no node's (a wallet
// the chain never pays).
const std::vector<std::string>& fixed_phrases();
// The seed phrase of node `index`: its fixed phrase, and for nodes past the fixed ones a phrase
// of 24 words drawn from the index alone, so a network of any size has a wallet per node and
// every run the same wallets.
std::string node_phrase(std::size_t index);

class LocalNetwork {
 public:
  static constexpr auto kWait = std::chrono::seconds(60);

  // `report_fault` hears what no value carries (see NodeSpec).
  explicit LocalNetwork(FaultReporter report_fault = {});

  // Every relay starts with `chain` (blocks in order, numbers from 1).
  std::expected<void, std::string> start_devnet(std::size_t relays,
                                                std::vector<records::Block> chain = {});
  // Starts node `index` (its fixed phrase) against the devnet, its database on the server at
  // `database_uri` (empty: a server of its own under own_database_servers_, else the suites'
  // server); returns it.
  std::expected<NodeProcess*, std::string> start_node(std::size_t index,
                                                      std::string database_uri = {});
  // Node 1 makes the first block; nodes 2..count join one by one, each counted in once the
  // relay has its announcement (a joining node announces itself after the first block it sees).
  std::expected<void, std::string> start_network(std::size_t count);
  // Starts node `index` (as start_node) and drives blocks until the relay has its announcement.
  std::expected<void, std::string> join(std::size_t index, std::string database_uri = {});
  // Drives blocks until the relay has the announcement of the node whose peer id is `id` (among
  // the devnet's events from `from`): a joining node announces itself after the first block it
  // takes.
  std::expected<void, std::string> drive_until_announced(const std::string& id, std::size_t from);

  // Waits until every running node stores at least `count` blocks; false after `limit`, or as
  // soon as one of them ends (ended_nodes says why).
  bool wait_for_blocks(std::int64_t count, std::chrono::milliseconds limit);
  // Why each started node that has ended did (NodeProcess::end_reason), one a line; empty when
  // every one runs.
  std::string ended_nodes() const;
  // Waits until every running node stores the newest block any of them has announced, once no
  // further block comes; false after `limit`.
  bool wait_for_same_chain(std::chrono::milliseconds limit);
  // Sends transactions (2 at a time, waiting for one new block on `watch` after each pair)
  // until `watch` stores `count` blocks: true then, false after `limit`; the service's text
  // when it refuses a submission. They come from the started nodes' wallets, only as far as the
  // chain funds them (TransactionSource): while no wallet can pay, it only waits for a block.
  std::expected<bool, std::string> drive_blocks(NodeProcess& watch, std::int64_t count,
                                                std::chrono::milliseconds limit);

  std::vector<NodeProcess*> running_nodes() const;

  // How long one second of the timers lasts for the nodes start_node starts.
  std::chrono::milliseconds timer_second_ = NodeSpec{}.timer_second;
  // How long they wait for each answer of the makers' service (NodeSpec::service_timeout).
  std::chrono::milliseconds service_timeout_ = NodeSpec{}.service_timeout;
  // How long they wait for a database that does not answer.
  std::chrono::milliseconds db_outage_limit_ = NodeSpec{}.db_outage_limit;
  // Whether each node start_node starts without a server named gets a database server of its
  // own (NodeSpec::own_server), as each real node has; else they share the suites' server.
  bool own_database_servers_ = false;
  // Whether their `mempool` events are recorded (NodeSpec::record_mempool).
  bool record_mempool_ = true;
  // The shortest time between two of their `mempool` events (NodeSpec::mempool_event_spacing).
  std::optional<std::chrono::milliseconds> mempool_event_spacing_{};
  std::optional<devnet::Devnet> devnet_;
  std::vector<std::unique_ptr<NodeProcess>> nodes_;
  std::optional<TransactionSource> transactions_;

 private:
  FaultReporter report_fault_;
};

}  // namespace network_testing
