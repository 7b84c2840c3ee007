#pragma once
// The chain operations of the node program: block making and publishing (block_publish.hpp), the
// handshake sync (handshake_sync.hpp), the gossip handler (gossip_handler.hpp), the chain
// commands (chain_commands.hpp) and the mempool and outnode tasks, the handler and the commands
// over the block steps given (the node program's own unless a suite gives others).

#include <memory>

#include "src/node/blocks/block_steps.hpp"
#include "src/node/loop/chain_operations.hpp"

namespace node {

class NodeOperations final : public ChainOperations {
 public:
  NodeOperations();
  explicit NodeOperations(std::unique_ptr<const BlockSteps> steps);

  Awaitable<std::expected<records::Block, std::string>> generate_block(
      LoopState& state, SyncState& sync,
      std::vector<records::Transaction> transactions) const override;
  Awaitable<std::expected<void, std::string>> publish_block(LoopState& state,
                                                            records::Block block) const override;
  void spawn_handshake_sync(LoopState& state, HandshakeSync reply) const override;
  Awaitable<std::expected<void, Fault>> handle_gossip_message(LoopState& state, SyncState& sync,
                                                              GossipInput message) const override;
  Awaitable<Flow> handle_chain_command(LoopState& state, NodeCommand command) const override;
  void spawn_mempool_task(LoopState& state,
                          runtime::Receiver<MempoolUpdate> updates) const override;
  void spawn_outnode_task(LoopState& state,
                          runtime::Receiver<records::Outnode> outnodes) const override;

 private:
  std::unique_ptr<const BlockSteps> steps_;
};

}  // namespace node
