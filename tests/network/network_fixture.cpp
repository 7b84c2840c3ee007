#include "tests/network/network_fixture.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "tools/devnet/balance.hpp"

namespace network_testing {

NetworkTest::NetworkTest()
    : LocalNetwork([](const std::string& fault) { ADD_FAILURE() << fault; }) {}

void NetworkTest::TearDown() {
  if (HasFailure()) report_nodes();
  nodes_.clear();
  devnet_.reset();
}

void NetworkTest::report_nodes() const {
  for (const auto& node : nodes_) {
    if (!node) continue;
    std::cerr << "--- node " << node->spec().folder << " (" << node->wallet() << ")\n";
    const auto events = node->events().events();
    const std::size_t first = events.size() > 40 ? events.size() - 40 : 0;
    for (std::size_t i = first; i < events.size(); ++i) {
      std::cerr << "event " << events[i].name << " " << events[i].payload.value << "\n";
    }
    std::cerr << node->error_text();
    for (const auto& validator : node->validators()) {
      std::cerr << "validator " << validator.peerid.to_text() << " waiting " << validator.waiting
                << "\n";
    }
    const std::string log = node->log_text();
    std::cerr << log.substr(log.size() > 3000 ? log.size() - 3000 : 0) << "\n";
  }
}

void NetworkTest::start_devnet(std::size_t relays) {
  auto started = LocalNetwork::start_devnet(relays);
  ASSERT_TRUE(started.has_value()) << started.error();
}

NodeProcess& NetworkTest::start_node(std::size_t index, std::string database_uri) {
  auto started = LocalNetwork::start_node(index, std::move(database_uri));
  if (!started) throw std::runtime_error(started.error());
  return **started;
}

void NetworkTest::start_network(std::size_t count) {
  auto started = LocalNetwork::start_network(count);
  ASSERT_TRUE(started.has_value()) << started.error();
}

void NetworkTest::start_making_blocks(std::size_t relays, std::size_t nodes, std::int64_t blocks) {
  start_devnet(relays);
  ASSERT_NO_FATAL_FAILURE(start_network(nodes));
  NodeProcess& watch = *nodes_.at(1);
  ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + blocks, kWait));
  ASSERT_TRUE(wait_for_blocks(newest_block(watch), kWait));
}

void NetworkTest::join(std::size_t index, std::string database_uri) {
  auto joined = LocalNetwork::join(index, std::move(database_uri));
  ASSERT_TRUE(joined.has_value()) << joined.error();
  // The blocks made while it joined reach it as a backlog it stores one by one, and it may be
  // the next leader at once: transactions sent before it has caught up would start its leader's
  // timer while it is still busy, and a loaded machine would make it late.
  ASSERT_TRUE(wait_for_same_chain(kWait)) << "node " << index << " never caught up";
}

bool NetworkTest::drive_blocks(NodeProcess& watch, std::int64_t count,
                               std::chrono::milliseconds limit) {
  auto driven = LocalNetwork::drive_blocks(watch, count, limit);
  if (!driven) {
    ADD_FAILURE() << "submission refused: " << driven.error();
    return false;
  }
  return *driven;
}

void NetworkTest::expect_one_chain(std::size_t producers) {
  std::vector<std::vector<records::Block>> chains;
  for (NodeProcess* node : running_nodes()) chains.push_back(node->blocks());
  for (const auto& fault : one_chain_faults(chains, producers)) ADD_FAILURE() << fault;
}

void NetworkTest::expect_one_chain_with_relays() {
  std::vector<std::vector<records::Block>> chains;
  for (NodeProcess* node : running_nodes()) chains.push_back(node->blocks());
  ASSERT_FALSE(chains.empty());
  const std::int64_t newest = static_cast<std::int64_t>(chains.front().size());
  for (std::size_t relay = 0; relay < devnet_->relays().size(); ++relay) {
    if (!devnet_->relay_running(relay)) continue;
    const std::string ip = devnet_->relay(relay).ip;
    const bool reached = devnet_->events()
                             .wait_for(
                                 [&](const devnet::Event& e) {
                                   return e.kind == devnet::EventKind::kBlockAppended &&
                                          e.relay == ip && e.number >= newest;
                                 },
                                 kWait)
                             .has_value();
    EXPECT_TRUE(reached) << "relay " << relay << " never appended block " << newest;
    chains.push_back(devnet_->chain(relay));
  }
  // Blocks go on while the chains are read one after another, so a chain read later may hold a
  // block the first did not, and one read in the middle may still wait for it: the chains must
  // agree on what all of them hold, and none may be more than that block behind.
  std::size_t common = chains.front().size();
  for (const auto& chain : chains) common = std::min(common, chain.size());
  EXPECT_GE(static_cast<std::int64_t>(common) + 1, newest) << "a chain fell behind";
  for (auto& chain : chains) chain.resize(common);
  for (const auto& fault : one_chain_faults(chains, 0)) ADD_FAILURE() << fault;
}

void NetworkTest::expect_waiting_rule(std::size_t producers,
                                      const std::map<std::string, std::int64_t>& left) {
  const auto chain = running_nodes().at(0)->blocks();
  for (const auto& fault : waiting_rule_faults(chain, producers, left)) ADD_FAILURE() << fault;
}

void NetworkTest::expect_same_validators() {
  // Each stored block moves its producer's `waiting`, and blocks may go on while the nodes are
  // read one after another: views are read once every node holds the newest block, and read again
  // at the next block when they differ. Only views that stay apart are faults.
  const auto until = std::chrono::steady_clock::now() + kWait;
  std::optional<std::vector<std::string>> faults;
  for (std::int64_t read_at = -1;;) {
    std::int64_t newest = 0;
    for (const NodeProcess* node : running_nodes()) newest = std::max(newest, newest_block(*node));
    if (newest == read_at) ++newest;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const bool settled = left > std::chrono::milliseconds(0) && wait_for_blocks(newest, left);
    if (!settled && faults) break;
    faults = same_validators_faults(running_nodes());
    if (faults->empty()) return;
    read_at = newest;
  }
  for (const auto& fault : *faults) ADD_FAILURE() << fault;
}

void NetworkTest::expect_relays_hold_the_chain_of(const NodeProcess& node) {
  const auto chain = node.blocks();
  ASSERT_FALSE(chain.empty());
  const std::int64_t newest = chain.back().header.number;
  for (std::size_t relay = 0; relay < devnet_->relays().size(); ++relay) {
    if (!devnet_->relay_running(relay)) continue;
    const std::string ip = devnet_->relay(relay).ip;
    const bool took = devnet_->events()
                          .wait_for(
                              [&](const devnet::Event& e) {
                                return e.kind == devnet::EventKind::kBlockAppended &&
                                       e.relay == ip && e.number == newest;
                              },
                              kWait)
                          .has_value();
    ASSERT_TRUE(took) << "relay " << relay << " never took block " << newest;
    const auto held = devnet_->chain(relay);
    ASSERT_GE(held.size(), chain.size()) << "relay " << relay;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      ASSERT_EQ(held[i].header.hash, chain[i].header.hash)
          << "relay " << relay << " at block " << i + 1;
    }
  }
}

void NetworkTest::expect_balances_match(const NodeProcess& node) {
  const auto chain = node.blocks();
  std::vector<std::string> wallets;
  for (const auto& other : nodes_) {
    if (other) wallets.push_back(other->wallet());
  }
  wallets.push_back(wallet::wallet_address(*wallet::public_key_from_phrase(fixed_phrases().at(0))));
  for (std::size_t relay = 0; relay < devnet_->relays().size(); ++relay) {
    if (!devnet_->relay_running(relay)) continue;
    ASSERT_EQ(devnet_->chain(relay).size(), chain.size()) << "relay " << relay;
    for (const auto& wallet : wallets) {
      const auto sum = devnet::wallet_balance(chain, *records::decode_wallet_address(wallet));
      ASSERT_TRUE(sum.has_value());
      EXPECT_EQ(devnet_->balance_of(relay, wallet), decimal::to_string(*sum))
          << "relay " << relay << " wallet " << wallet;
    }
  }
}

}  // namespace network_testing
