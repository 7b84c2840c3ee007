/*
 * Connects the event loop's chain operations to the functions that carry them out. Most methods
 * only forward their arguments, moving the ones they own; the gossip handler and the chain
 * commands also receive the block steps held here. The two long-running tasks are started on the
 * state's executor through its task group, with their inputs taken from the loop state at the
 * moment of the call.
 */
#include "src/node/network/node_operations.hpp"

#include "src/base/write_log.hpp"
#include "src/node/blocks/block_publish.hpp"
#include "src/node/blocks/chain_commands.hpp"
#include "src/node/gossip/gossip_handler.hpp"
#include "src/node/gossip/gossip_tasks.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/ledger_keeping.hpp"
#include "src/node/loop/loop_state.hpp"
#include "src/node/mempool/mempool_task.hpp"
#include "src/node/sync/handshake_sync.hpp"

namespace node {

NodeOperations::NodeOperations() : NodeOperations(std::make_unique<NodeBlockSteps>()) {}

// Takes sole ownership of the steps. They must not be null, since the gossip and command methods
// dereference them without a check.
NodeOperations::NodeOperations(std::unique_ptr<const BlockSteps> steps)
    : steps_(std::move(steps)) {}

Awaitable<std::expected<records::Block, std::string>> NodeOperations::generate_block(
    LoopState& state, SyncState& sync, std::vector<records::Transaction> transactions) const {
  return generate_own_block(state, sync, std::move(transactions));
}

Awaitable<std::expected<void, std::string>> NodeOperations::publish_block(
    LoopState& state, records::Block block) const {
  // The node:: is needed: inside this class the plain name finds the member itself, which would
  // then call itself without end. The same holds for handle_chain_command below.
  return node::publish_block(state, std::move(block));
}

void NodeOperations::spawn_handshake_sync(LoopState& state, HandshakeSync reply) const {
  start_handshake_sync(state, std::move(reply));
}

Awaitable<std::expected<void, Fault>> NodeOperations::handle_gossip_message(
    LoopState& state, SyncState& sync, GossipInput message) const {
  // The steps stay owned by this object, so it has to outlive the work started with them.
  return gossip::handle_gossip_message(state, sync, std::move(message), *steps_);
}

Awaitable<Flow> NodeOperations::handle_chain_command(LoopState& state, NodeCommand command) const {
  return node::handle_chain_command(state, std::move(command), *steps_);
}

void NodeOperations::spawn_mempool_task(LoopState& state,
                                        runtime::Receiver<MempoolUpdate> updates) const {
  MempoolTaskInputs inputs{state.mempool_shown,
                           state.cells,
                           state.in.identity.wallet_key,
                           state.commands,
                           state.balance,
                           state.in.exit_process,
                           state.tasks.run_ended(),
                           state.in.settings.mempool_limit};
  // The closure copies the handles it needs instead of capturing state. As this lambda is a
  // coroutine, its captures live in the closure and not in the coroutine's frame, so note_stored
  // must outlive a call in progress.
  inputs.note_stored = [offload = state.in.offload, wait = database_wait(state.in),
                        db = state.in.db,
                        cells = state.cells](std::vector<std::string> hashes) -> Awaitable<bool> {
    // Capturing by reference is enough, because the coroutine stays suspended until the offloaded
    // call returns and so keeps hashes in place. The views below point into those strings and copy
    // no text.
    auto note = [&] {
      const std::vector<std::string_view> views(hashes.begin(), hashes.end());
      auto noted = note_kept_hashes(wait, db, cells->ledger, views);
      // The error text goes to the log here; the mempool task learns only true or false.
      if (!noted) base::write_log(noted.error());
      return noted.has_value();
    };
    co_return co_await offload.run(note);
  };
  state.tasks.spawn(state.executor, mempool_task(std::move(inputs), std::move(updates)));
}

void NodeOperations::spawn_outnode_task(LoopState& state,
                                        runtime::Receiver<records::Outnode> outnodes) const {
  state.tasks.spawn(state.executor, gossip::outnode_task(state.in.sink, state.in.db,
                                                         state.in.offload, std::move(outnodes)));
}

}  // namespace node
