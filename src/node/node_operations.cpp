/*
 * Assembles the table of callables through which the event loop reaches the chain code. One
 * function lays the gossip, command and task entries over a given base, using the block steps it
 * is passed. The other creates the node program's own steps and base and hands them to the first.
 * The entries receive the loop state on each call, so the table itself holds no state of a run.
 */
#include "src/node/node_operations.hpp"

#include "src/node/block_operations.hpp"
#include "src/node/block_processing.hpp"
#include "src/node/block_publish.hpp"
#include "src/node/gossip_tasks.hpp"
#include "src/node/handshake_sync.hpp"
#include "src/node/mempool_task.hpp"
#include "src/node/sync_blocks.hpp"

namespace node {

ChainOperations node_operations(BlockStepSet steps, ChainOperations base) {
  // Whatever base holds for the four entries set below is replaced; its other entries pass through
  // untouched.
  ChainOperations operations = std::move(base);
  // The gossip steps are copied, not moved, because steps.gossip.sync_blocks is read again for the
  // chain commands. The capture does not hide the namespace of the same name: a name before :: is
  // looked up among namespaces and types, not variables.
  operations.handle_gossip_message = [gossip = steps.gossip](LoopState& state, SyncState& sync,
                                                             GossipInput message) {
    return gossip::handle_gossip_message(state, sync, std::move(message), gossip);
  };
  operations.handle_chain_command = [chain =
                                         ChainSteps{steps.make_block, steps.gossip.sync_blocks}](
                                        LoopState& state, NodeCommand command) {
    return handle_chain_command(state, std::move(command), chain);
  };
  operations.spawn_mempool_task = [](LoopState& state, runtime::Receiver<MempoolUpdate> updates) {
    // The inputs are read from state before the task is spawned, and the task then owns them
    // together with the receiver.
    MempoolTaskInputs inputs{state.in.sink,
                             state.cells,
                             state.in.identity.wallet_key,
                             state.commands,
                             state.balance,
                             state.in.exit_process,
                             state.tasks.run_ended(),
                             state.in.settings.mempool_limit};
    state.tasks.spawn(state.executor, mempool_task(std::move(inputs), std::move(updates)));
  };
  operations.spawn_outnode_task = [](LoopState& state,
                                     runtime::Receiver<records::Outnode> outnodes) {
    state.tasks.spawn(state.executor, gossip::outnode_task(state.in.sink, state.in.db,
                                                           state.in.offload, std::move(outnodes)));
  };
  return operations;
}

ChainOperations node_program_operations() {
  BlockStepSet steps;
  steps.gossip.process_block_message = [](LoopState& state, SyncState& sync,
                                          const records::BlockMessage& message, bool known) {
    return node::process_block_message(state, sync, message, known);
  };
  steps.make_block = [](LoopState& state, SyncState& sync) {
    return node::make_block(state, sync);
  };
  // Block syncing blocks on the database: it runs on the offload's threads while the loop waits
  // for it, with SyncState lent to it. The leader is read here, on the loop's strand, which owns
  // it; the booking touches only the mempool, whose lock lets any thread use it.
  steps.gossip.sync_blocks = [](LoopState& state,
                                SyncState& sync) -> Awaitable<std::expected<void, std::string>> {
    auto run = [&state, &sync, leader = state.cells->leader->leader] {
      // Called from within the sync, so it runs on an offload thread and not on the loop's strand.
      // Anything added here must be usable from that thread.
      auto book = [&state, &sync](const records::Block& block) {
        node::book_block_transactions(state, sync, block);
      };
      // The inputs use book and leader, which both live until sync_blocks returns, as the call is
      // made inside this closure.
      const SyncInputs inputs{state.in.db, *state.in.sink,      leader,
                              book,        state.cells->ledger, state.in.settings.db_outage_limit};
      return node::sync_blocks(sync, inputs);
    };
    // Waiting here is what makes the captured references valid: state and sync must stay in place
    // until the offloaded run has ended.
    co_return co_await state.in.offload.run(run);
  };
  ChainOperations base;
  node::add_block_operations(base);
  base.spawn_handshake_sync = [](LoopState& state, HandshakeSync reply) {
    // The operation is built anew for each reply and called at once, because the executor it needs
    // is known only from the state.
    node::handshake_sync_operation(state.executor)(state, std::move(reply));
  };
  // The base must be complete by now, since it is moved away here.
  return node_operations(std::move(steps), std::move(base));
}

}  // namespace node
