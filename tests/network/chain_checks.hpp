#pragma once
// The checks over the chains and "validators" of the nodes of one network, each answering the
// faults it finds (empty: none), for the network scenarios and the network benchmark.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/records/block.hpp"
#include "tests/network/node_process.hpp"

namespace network_testing {

// Each chain (one per node, oldest first) is whole: numbers 1..n, each block naming the one
// before it, no number and no `previous` twice; every chain holds the same blocks up to the
// shortest (the first fork ends the comparison); every transfer of the first chain spent only
// what its sender held (devnet::unfunded_spends); over each chain the wallets hold together
// what its rewards issued (devnet::supply_fault); and (when `producers` is not 0) that many
// validators made the first chain's blocks.
std::vector<std::string> one_chain_faults(const std::vector<std::vector<records::Block>>& chains,
                                          std::size_t producers);

// Each block's producer is the one the waiting rule picks: the validator whose last block is
// the oldest, among those that made one before and have not left (`left`: peer id and the
// number of the last block before which it went). A validator's first block is not checked:
// it stands at `waiting` 0 from the moment each node registered it, which no chain shows. And
// `producers` validators made blocks.
std::vector<std::string> waiting_rule_faults(const std::vector<records::Block>& chain,
                                             std::size_t producers,
                                             const std::map<std::string, std::int64_t>& left);

// Every node holds the same "validators": the same peer ids with the same `waiting`, each peer
// id once, every node among them, so each chooses a leader from what the others choose from.
std::vector<std::string> same_validators_faults(const std::vector<NodeProcess*>& nodes);

}  // namespace network_testing
