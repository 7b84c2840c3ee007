#pragma once
// For suites that run the loop with some of its chain operations or block steps replaced: the
// node program's operations with what the suite names put in their place, and stand-ins that
// behave as the loop needs of a step a suite does not exercise.

#include <functional>

#include "src/node/loop_state.hpp"
#include "src/node/node_operations.hpp"

namespace node::testing {

// The node program's operations after `replace` has put the suite's own in place of some.
inline ChainOperations operations_replacing(const std::function<void(ChainOperations&)>& replace) {
  ChainOperations operations = node_program_operations();
  replace(operations);
  return operations;
}

// A stand-in for a spawn_* operation: it starts no reader, but keeps the channel's receiver
// (dropping what comes) until the channel or the run ends. A receiver dropped at once would
// close the channel, and a send on it would fail as a local fault and end the process.
template <class T>
void keep_receiver_until_run_ends(LoopState& state, runtime::Receiver<T> receiver) {
  state.tasks.spawn(state.executor, [](runtime::Receiver<T> kept) -> Awaitable<void> {
    while (co_await kept.recv()) {
    }
  }(std::move(receiver)));
}

// A stand-in for handle_chain_command: every command is taken and the loop goes on.
inline Awaitable<Flow> ignore_chain_command(LoopState&, NodeCommand) {
  co_return Flow::kNext;
}

// Stand-ins for the block steps: each succeeds without touching the chain.
inline BlockStepSet block_steps_that_succeed() {
  BlockStepSet steps;
  steps.gossip.process_block_message = [](LoopState&, SyncState&, const records::BlockMessage&,
                                          bool) -> Awaitable<std::expected<void, Fault>> {
    co_return std::expected<void, Fault>{};
  };
  steps.gossip.sync_blocks = [](LoopState&,
                                SyncState&) -> Awaitable<std::expected<void, std::string>> {
    co_return std::expected<void, std::string>{};
  };
  steps.make_block = steps.gossip.sync_blocks;
  return steps;
}

}  // namespace node::testing
