#include "src/events/node_operations.hpp"

#include "src/events/gossip_messages/tasks.hpp"
#include "src/events/mempool_task.hpp"
#include "src/generator/block/message/processing.hpp"
#include "src/generator/block/operations.hpp"
#include "src/generator/block/publish.hpp"

namespace events {

ChainOperations node_operations(BlockStepSet steps, ChainOperations base) {
  ChainOperations operations = std::move(base);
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
    MempoolTaskInputs inputs{state.in.sink,  state.cells,   state.in.identity.wallet_key,
                             state.commands, state.balance, state.in.exit_process};
    runtime::spawn(state.executor, mempool_task(std::move(inputs), std::move(updates)));
  };
  operations.spawn_outnode_task = [](LoopState& state,
                                     runtime::Receiver<records::Outnode> outnodes) {
    runtime::spawn(state.executor, gossip::outnode_task(state.in.sink, state.in.db,
                                                        state.in.offload, std::move(outnodes)));
  };
  return operations;
}

ChainOperations node_program_operations() {
  BlockStepSet steps;
  steps.gossip.process_block_message = [](LoopState& state, SyncState& sync,
                                          const records::BlockMessage& message, bool known) {
    return generator::process_block_message(state, sync, message, known);
  };
  steps.make_block = [](LoopState& state, SyncState& sync) {
    return generator::make_block(state, sync);
  };
  ChainOperations base;
  generator::add_block_operations(base);
  return node_operations(std::move(steps), std::move(base));
}

}  // namespace events
