#pragma once
// For the network scenarios: the local network of the harness (local_network.hpp: a devnet in
// the test's process, node programs as child processes, transactions submitted as a wallet
// submits them) as a GoogleTest fixture, each failure of the harness a test failure, and the
// checks every scenario ends with (chain_checks.hpp) as expectations.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/network/chain_checks.hpp"
#include "tests/network/local_network.hpp"

namespace network_testing {

// A devnet and the nodes of one scenario.
class NetworkTest : public ::testing::Test, protected LocalNetwork {
 protected:
  NetworkTest();
  // When the test failed, each node's story (report_nodes) on standard error.
  void TearDown() override;
  // Each node's last events, its errors, its validators and the end of its log, on standard
  // error.
  void report_nodes() const;

  void start_devnet(std::size_t relays);
  // Starts node `index` (its fixed phrase) against the devnet, its database on the server at
  // `database_uri` (empty: the suites' server); returns it. A node that cannot start ends the
  // test (an exception the test framework reports).
  NodeProcess& start_node(std::size_t index, std::string database_uri = {});
  // See LocalNetwork: each fails the test with the harness's text.
  void start_network(std::size_t count);
  // A devnet of `relays`, a network of `nodes` and `blocks` more blocks driven on node 1, every
  // node at the newest one.
  void start_making_blocks(std::size_t relays, std::size_t nodes, std::int64_t blocks);
  // Also waits until every running node stores the same newest block, so that the node has
  // caught up before the test goes on.
  void join(std::size_t index, std::string database_uri = {});
  // See LocalNetwork; a refused submission fails the test.
  bool drive_blocks(NodeProcess& watch, std::int64_t count, std::chrono::milliseconds limit);

  // The checks of chain_checks.hpp over the running nodes, each fault a test failure.
  void expect_one_chain(std::size_t producers);
  // The same over the running nodes and every running relay, once each relay holds the newest
  // block of the nodes: every one holds the same hash at every number they all hold, and none is
  // more than a block in flight behind.
  void expect_one_chain_with_relays();
  void expect_waiting_rule(std::size_t producers,
                           const std::map<std::string, std::int64_t>& left = {});
  void expect_same_validators();
  // The relays' balances equal the sums over the chain of `node` for every node's wallet.
  void expect_balances_match(const NodeProcess& node);
  // Every running relay holds the chain of `node`, the same hash at every number, once it has
  // taken `node`'s newest block.
  void expect_relays_hold_the_chain_of(const NodeProcess& node);
};

}  // namespace network_testing
