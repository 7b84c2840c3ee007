#pragma once
// The chain commands of the loop's command branch: MakeBlock, LeaderTimeout, StartLeaderTimer and
// SyncingBlocks (SwarmDialing is the loop's own). Each runs to its end before the loop takes its
// next input; a local failure is logged, ends the process with exit code 1 and ends the loop.
//
//   MakeBlock        a block is made only while the own turn is on, no block is in the making
//                    and at least 2 transactions are pending; queued duplicates are dropped.
//   LeaderTimeout    acts only for the current leader once its deadline has passed, and only
//                    while the newest block is still the one its wait started after (a command
//                    about an earlier leader or turn, or a repeat for one already replaced, is
//                    dropped):
//                    the leader is removed, a new one chosen, and a block made at once when the
//                    own node is chosen with at least 2 transactions pending.
//   StartLeaderTimer with at least 2 pending, starts the leader timer over the newest block's
//                    hash (an empty chain has none: the timer waits its base time).
//   SyncingBlocks    the end of the start-up sync: turn on (alone) or off, the pending
//                    transactions of "transactions" reloaded into the mempool and only the
//                    documents read deleted, then a block at once on the own turn or the held
//                    blocks synced, and the relay top-up.

#include "src/node/blocks/block_steps.hpp"
#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/loop_state.hpp"

namespace node {

Awaitable<Flow> handle_chain_command(LoopState& state, NodeCommand command,
                                     const BlockSteps& steps);

}  // namespace node
