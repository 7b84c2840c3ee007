#pragma once
// For suites that run the loop with some of its chain operations replaced: a wrapper that
// forwards every operation to the operations it is given, so that a double overrides only what
// it replaces, and a stand-in for the spawn_* operations a suite does not exercise.

#include <memory>

#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/loop_state.hpp"

namespace node::testing {

// Forwards each operation to `target`, which it keeps.
class ChainOperationsWrapper : public ChainOperations {
 public:
  explicit ChainOperationsWrapper(std::unique_ptr<const ChainOperations> target)
      : target_(std::move(target)) {}

  Awaitable<std::expected<records::Block, std::string>> generate_block(
      LoopState& state, SyncState& sync,
      std::vector<records::Transaction> transactions) const override {
    return target_->generate_block(state, sync, std::move(transactions));
  }
  Awaitable<std::expected<void, std::string>> publish_block(LoopState& state,
                                                            records::Block block) const override {
    return target_->publish_block(state, std::move(block));
  }
  void spawn_handshake_sync(LoopState& state, HandshakeSync reply) const override {
    target_->spawn_handshake_sync(state, std::move(reply));
  }
  Awaitable<std::expected<void, Fault>> handle_gossip_message(LoopState& state, SyncState& sync,
                                                              GossipInput message) const override {
    return target_->handle_gossip_message(state, sync, std::move(message));
  }
  Awaitable<Flow> handle_chain_command(LoopState& state, NodeCommand command) const override {
    return target_->handle_chain_command(state, std::move(command));
  }
  void spawn_mempool_task(LoopState& state,
                          runtime::Receiver<MempoolUpdate> updates) const override {
    target_->spawn_mempool_task(state, std::move(updates));
  }
  void spawn_outnode_task(LoopState& state,
                          runtime::Receiver<records::Outnode> outnodes) const override {
    target_->spawn_outnode_task(state, std::move(outnodes));
  }

 private:
  std::unique_ptr<const ChainOperations> target_;
};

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

}  // namespace node::testing
