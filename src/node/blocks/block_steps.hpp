#pragma once
// The block steps the gossip handler and the chain commands run inside their calls: taking in a
// received block, syncing the held blocks, and making the node's own block. NodeBlockSteps is
// the node program's; a suite's double overrides the steps it replaces
// (src/node/blocks/testing/block_steps_that_succeed.hpp).

#include <expected>
#include <string>

#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/sync_state.hpp"
#include "src/records/messages.hpp"

namespace node {

class BlockSteps {
 public:
  virtual ~BlockSteps() = default;

  // Validates, stores and applies one received block, or answers why not: the rejection as a
  // remote fault, a failure to store it as a local one.
  virtual Awaitable<std::expected<void, Fault>> process_block_message(
      LoopState& state, SyncState& sync, const records::BlockMessage& message,
      bool validator_known) const = 0;
  // Validates and stores the held blocks and handles the held sync messages and departures; held
  // blocks a peer sent that do not fit are dropped, and when some did not continue the chain the
  // relay is asked for its chain (relays/chain_check.hpp). A failure is the node's own.
  virtual Awaitable<std::expected<void, std::string>> sync_blocks(LoopState& state,
                                                                  SyncState& sync) const = 0;
  // Takes pending transactions, makes, stores and publishes one block.
  virtual Awaitable<std::expected<void, std::string>> make_block(LoopState& state,
                                                                 SyncState& sync) const = 0;
};

// Block processing (block_processing.hpp), block syncing (sync_blocks.hpp) and block making
// (block_publish.hpp).
class NodeBlockSteps final : public BlockSteps {
 public:
  Awaitable<std::expected<void, Fault>> process_block_message(LoopState& state, SyncState& sync,
                                                              const records::BlockMessage& message,
                                                              bool validator_known) const override;
  // Block syncing blocks on the database: it runs on the offload's threads while the loop waits
  // for it, with SyncState lent to it.
  Awaitable<std::expected<void, std::string>> sync_blocks(LoopState& state,
                                                          SyncState& sync) const override;
  Awaitable<std::expected<void, std::string>> make_block(LoopState& state,
                                                         SyncState& sync) const override;
};

}  // namespace node
