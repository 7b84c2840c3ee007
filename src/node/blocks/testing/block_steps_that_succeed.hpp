#pragma once
// For suites that run the gossip handler or the chain commands with some block steps replaced:
// steps that each succeed without touching the chain, for a double to override.

#include "src/node/blocks/block_steps.hpp"

namespace node::testing {

// Block steps that each succeed without touching the chain.
class BlockStepsThatSucceed : public BlockSteps {
 public:
  Awaitable<std::expected<void, Fault>> process_block_message(LoopState&, SyncState&,
                                                              const records::BlockMessage&,
                                                              bool) const override {
    co_return std::expected<void, Fault>{};
  }
  Awaitable<std::expected<void, std::string>> sync_blocks(LoopState&, SyncState&) const override {
    co_return std::expected<void, std::string>{};
  }
  Awaitable<std::expected<void, std::string>> make_block(LoopState&, SyncState&) const override {
    co_return std::expected<void, std::string>{};
  }
};

}  // namespace node::testing
