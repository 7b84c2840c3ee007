/*
 * Compares what the nodes of a network ended up with and turns each broken rule into a line of
 * text. Two checks work on blocks already read, the third asks the nodes for their validators.
 * Faults are gathered so that one run shows as many as possible; only a fork cuts a check short.
 * An empty list of chains or nodes is itself a fault, so those checks cannot pass for want of
 * input.
 */
#include "tests/network/chain_checks.hpp"

#include <algorithm>
#include <set>

#include "tools/devnet/balance.hpp"

namespace network_testing {

std::vector<std::string> one_chain_faults(const std::vector<std::vector<records::Block>>& chains,
                                          std::size_t producers) {
  std::vector<std::string> faults;
  if (chains.empty()) return {"no chain to check"};
  // Bounds the comparison between chains below, so a node that is merely some blocks behind is no
  // fault: of chains with 5 and 7 blocks, the first 5 are compared.
  std::size_t shortest = chains[0].size();
  for (const auto& chain : chains) {
    shortest = std::min(shortest, chain.size());
    std::set<std::int64_t> numbers;
    std::set<std::string> previous;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const records::Header& header = chain[i].header;
      const std::string block = "block " + std::to_string(header.number);
      if (!numbers.insert(header.number).second) faults.push_back(block + ": number twice");
      if (!previous.insert(header.previous).second) {
        faults.push_back(block + ": two blocks follow " + header.previous);
      }
      // Catches gaps and wrong order, which the sets do not. For numbers 1, 2, 2 the third block
      // is reported both as "number twice" and as standing at 3.
      if (header.number != static_cast<std::int64_t>(i + 1)) {
        faults.push_back(block + " stands at " + std::to_string(i + 1));
      }
      const std::string& expected =
          i == 0 ? std::string("This Is The Genesis Block") : chain[i - 1].header.hash;
      if (header.previous != expected) faults.push_back(block + " names " + header.previous);
    }
  }
  for (std::size_t c = 1; c < chains.size(); ++c) {
    for (std::size_t i = 0; i < shortest; ++i) {
      if (chains[c][i].header.hash != chains[0][i].header.hash) {
        faults.push_back("fork at block " + std::to_string(i + 1));
        // Leaves out the checks of spends, supply and producers, which take the first chain to
        // stand for the network.
        return faults;
      }
    }
  }
  for (const auto& unfunded : devnet::unfunded_spends(chains[0])) {
    faults.push_back("unfunded spend in " + unfunded);
  }
  // Run per chain, unlike the spends, because the chains may differ in length.
  for (const auto& chain : chains) {
    if (auto fault = devnet::supply_fault(chain); !fault.empty()) faults.push_back(fault);
  }
  std::set<std::string> made_by;
  for (const auto& block : chains[0]) made_by.insert(block.header.validator.to_text());
  if (producers > 0 && made_by.size() != producers) {
    faults.push_back("not every validator made a block: " + std::to_string(made_by.size()) +
                     " of " + std::to_string(producers));
  }
  return faults;
}

// Replays the chain while `last_made` holds each producer's newest block so far. With blocks 1, 2
// and 3 by A, B and C, block 4 is A's turn; A then stands at 4, so block 5 is B's.
std::vector<std::string> waiting_rule_faults(const std::vector<records::Block>& chain,
                                             std::size_t producers,
                                             const std::map<std::string, std::int64_t>& left) {
  std::vector<std::string> faults;
  std::map<std::string, std::int64_t> last_made;
  for (const auto& block : chain) {
    const std::int64_t number = block.header.number;
    const std::string producer = block.header.validator.to_text();
    if (last_made.contains(producer)) {
      std::string expected;
      // Starting at the current number, which is above those recorded in an ordered chain, lets
      // the first remaining candidate win.
      std::int64_t oldest = number;
      for (const auto& [peer, made] : last_made) {
        const auto gone = left.find(peer);
        // A validator with 5 in `left` still counts for block 5 and is passed over from block 6
        // on.
        if (gone != left.end() && gone->second < number) continue;
        if (made < oldest) {
          oldest = made;
          expected = peer;
        }
      }
      if (producer != expected) {
        faults.push_back("block " + std::to_string(number) + " made by " + producer +
                         ", the rule's turn was " + expected + "'s");
      }
    }
    // Recorded only after the check, and also after a fault, so later turns are judged by who
    // really made the blocks.
    last_made[producer] = number;
  }
  // Validators that left stay in the map, so they count towards `producers`.
  if (last_made.size() != producers) {
    faults.push_back("not every validator made a block: " + std::to_string(last_made.size()) +
                     " of " + std::to_string(producers));
  }
  return faults;
}

std::vector<std::string> same_validators_faults(const std::vector<NodeProcess*>& nodes) {
  if (nodes.empty()) return {"no node to check"};
  std::vector<std::string> faults;
  auto waiting_of = [&faults](const NodeProcess& node) {
    std::map<std::string, std::int64_t> waiting;
    for (const auto& validator : node.validators()) {
      if (!waiting.emplace(validator.peerid.to_text(), validator.waiting).second) {
        faults.push_back(node.spec().folder.string() + " holds " + validator.peerid.to_text() +
                         " twice");
      }
    }
    return waiting;
  };
  // The nodes are read one after another, so their lists can match only if nothing changes them in
  // the meantime.
  const auto first = waiting_of(*nodes.front());
  if (first.size() != nodes.size()) {
    faults.push_back(std::to_string(first.size()) + " validators for " +
                     std::to_string(nodes.size()) + " nodes");
  }
  for (const NodeProcess* node : nodes) {
    const std::string folder = node->spec().folder.string();
    if (!first.contains(node->peer_id())) faults.push_back(folder + " is no validator");
    // Map equality covers the peer ids and their `waiting` values alike.
    if (waiting_of(*node) != first) faults.push_back(folder + " holds other validators");
  }
  return faults;
}

}  // namespace network_testing
