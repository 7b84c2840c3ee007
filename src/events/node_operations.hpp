#pragma once
// The chain operations of the node program and of the suites that run a whole node: the gossip
// handler, the chain commands and the mempool and outnode tasks, over the block steps the node
// has. Operations already filled in `base` (block making, publishing, the handshake sync) are
// kept as they are.

#include "src/events/chain_commands.hpp"
#include "src/events/gossip_messages/handler.hpp"
#include "src/events/operations.hpp"

namespace events {

struct BlockStepSet {
  // process_block_message and sync_blocks; the sync step serves the chain commands too.
  gossip::BlockSteps gossip;
  ChainSteps::Step make_block;
};

ChainOperations node_operations(BlockStepSet steps, ChainOperations base = {});

// The node program's: its block processing and block making, its own block's generation and
// publishing (sync_blocks is left to the sync side until it offers the loop's form).
ChainOperations node_program_operations();

}  // namespace events
