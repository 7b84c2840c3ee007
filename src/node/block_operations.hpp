#pragma once
// The block work the event loop calls through its ChainOperations: making the node's own block
// (the first-node path gives it no transactions) and publishing it.

#include "src/node/chain_operations.hpp"

namespace node {

// Sets `generate_block` (generate_own_block) and `publish_block` (publish_block).
void add_block_operations(ChainOperations& operations);

}  // namespace node
