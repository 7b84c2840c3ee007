#pragma once
// The chain operations of the node program and of the suites that run a whole node: the gossip
// handler, the chain commands and the mempool and outnode tasks, over the block steps given.
// The other operations of `base` (block making, publishing, the handshake sync) are kept as they
// are.

#include "src/node/chain_commands.hpp"
#include "src/node/chain_operations.hpp"
#include "src/node/gossip_handler.hpp"

namespace node {

struct BlockStepSet {
  // process_block_message and sync_blocks; the sync step serves the chain commands too.
  gossip::BlockSteps gossip;
  ChainSteps::Step make_block;
};

ChainOperations node_operations(BlockStepSet steps, ChainOperations base);

// The node program's: its block processing and block making, its own block's generation and
// publishing, block syncing and the handshake sync.
ChainOperations node_program_operations();

}  // namespace node
